// ZunSencer: reads the sensor attached to the card in slot 0.
#include <algorithm>
#include <array>

#include "device/result_codes.hpp"
#include "device/slot_table.hpp"
#include "input/frames.hpp"
#include "input/read_report.hpp"
#include "input/sensor_decoder.hpp"
#include "vorlan.h"

namespace vorlan {
namespace {
constexpr uint16_t kSensorSlot = 0;
constexpr int32_t kSensorReportVariant = 11;
constexpr std::size_t kSensorResult = 4;
}  // namespace
}  // namespace vorlan

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL ZunSencer(uint8_t* name, int32_t* values) {
    std::array<uint8_t, kSensorReportSize> buffer{};
    ProcessState& state = State();

    if (state.states[kSensorSlot] != SLOT_OPEN) {
        // Marked found first, so the open tries slot 0's path rather than
        // refusing it as empty.
        state.states[kSensorSlot] = SLOT_FOUND;
        if (OpenZunDevice(kSensorSlot) < 0) {
            return kResultNoCard;
        }
    }

    if (ReadReport(kSensorSlot, buffer) == -1) {
        return -1;
    }
    const SensorReport report(buffer);
    if (!IsSensorFrame(report)) {
        return report[kSensorResult];
    }

    const SensorReading reading = DecodeSensor(report);
    std::ranges::copy(reading.Name(), name);
    std::ranges::copy(reading.Values(), values);
    state.reportVariant = kSensorReportVariant;
    return report[kSensorResult];
}
