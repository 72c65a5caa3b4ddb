/*
 * Reads one report, checks it as a sensor frame and, if it passes, decodes it and copies name and
 * readings to the caller. Unless the read failed, byte 4 is returned whether or not the frame was
 * accepted.
 */
#include "input/sensor_readout.hpp"

#include <algorithm>
#include <array>

#include "device/read_report.hpp"
#include "device/slot_rules.hpp"
#include "input/frames.hpp"
#include "input/sensor_decoder.hpp"
#include "platform/trace.hpp"

namespace vorlan {

namespace {
constexpr std::size_t kSensorResult = 4;

// What makes a sensor frame besides its CRC, for telling why a report was
// not taken.
constexpr bool HasSensorHeader(SensorReport report) {
    return report[1] == kHeader0 && report[2] == kHeader1 && report[3] == kSensorFrameKind;
}
}  // namespace

int32_t ReadSensor(std::span<uint8_t, VORLAN_SENSOR_NAME_SIZE> name,
                   std::span<int32_t, VORLAN_SENSOR_VALUES_SIZE> values) {
    // Zeroed because a time-out leaves it untouched: the header test then fails and byte 4 gives
    // 0.
    std::array<uint8_t, kSensorReportSize> buffer{};
    const int32_t received = ReadReport(kSensorSlot, buffer);
    if (received == -1) {
        return -1;
    }
    const SensorReport report(buffer);
    if (!IsSensorFrame(report)) {
        if (received > 0) {
            VORLAN_TRACE("sensor: %d-byte report rejected: %s", received,
                         HasSensorHeader(report) ? "CRC does not match" : "no sensor frame header");
        }
        return report[kSensorResult];
    }

    const SensorReading reading = DecodeSensor(report);
    // Only the decoded lengths are copied; the caller's elements behind them keep their old
    // contents.
    std::ranges::copy(reading.Name(), name.begin());
    std::ranges::copy(reading.Values(), values.begin());
    OnSensorFrame();
    return report[kSensorResult];
}

}  // namespace vorlan
