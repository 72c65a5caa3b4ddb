// The readings of ZunSencer, converted back to their units.
#ifndef VORLAN_CLI_SENSOR_FORMAT_HPP
#define VORLAN_CLI_SENSOR_FORMAT_HPP

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "vorlan.h"

namespace vorlan::cli {

// The name buffer ZunSencer writes into: the longest name has 10 bytes and
// no terminating zero, so one byte more stays zero behind it.
using SensorName = std::array<uint8_t, VORLAN_SENSOR_NAME_SIZE + 1>;
using SensorValues = std::array<int32_t, VORLAN_SENSOR_VALUES_SIZE>;

// One line for a person, led by the name the library gives and the part's
// name, e.g. "18B20_C (DS18B20): 21.50 °C (raw 2150)"; with raw,
// only the raw integers the sensor's name gives ("2150").
std::string formatSensor(const SensorName& name, const SensorValues& values, bool raw);

// A reading scaled by 100 as a decimal: 2150 -> "21.50", -5 -> "-0.05".
std::string hundredths(int32_t scaled);

}  // namespace vorlan::cli

#endif
