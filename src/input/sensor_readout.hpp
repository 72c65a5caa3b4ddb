// ZunSencer's work on the open slot 0: one report, decoded when it holds a
// sensor frame.
#pragma once

#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

inline constexpr uint16_t kSensorSlot = 0;

// Returns byte 4 of the report read (0 when none came), or -1 when the read
// failed. Writes the name and readings only for a valid sensor frame.
int32_t ReadSensor(std::span<uint8_t, VORLAN_SENSOR_NAME_SIZE> name,
                   std::span<int32_t, VORLAN_SENSOR_VALUES_SIZE> values);

}  // namespace vorlan
