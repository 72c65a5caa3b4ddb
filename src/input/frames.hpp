// The layouts of the card's input reports, as pure tests on bytes.
//
// Acquisition frame: 64 bytes, header 0xFB 0x6D at byte 0, record kind at
// byte 2, result byte at 3, payload 4..51, info bytes 52..54, tail words
// 55..58 (high byte first), tail bytes 59 and 60, CRC of bytes 0..61 at 62
// (low) and 63 (high).
//
// Sensor frame: the first 16 bytes of a report, header at byte 1, kind 17 at
// byte 3, CRC of bytes 0..13 at 14 and 15.
//
// Marker report: the header and kind 20 one byte later than in an
// acquisition frame (bytes 1..3 = 0xFB 0x6D 0x14), as behind a report ID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "device/read_report.hpp"
#include "input/crc16.hpp"

namespace vorlan {

inline constexpr std::size_t kSensorReportSize = 16;

inline constexpr uint8_t kHeader0 = 0xFB;
inline constexpr uint8_t kHeader1 = 0x6D;
inline constexpr uint8_t kMarkerKind = 20;
inline constexpr uint8_t kSensorFrameKind = 17;

using Report = std::span<const uint8_t, kReportSize>;
using SensorReport = std::span<const uint8_t, kSensorReportSize>;

namespace frame {
inline constexpr std::size_t kKind = 2;
inline constexpr std::size_t kResult = 3;
inline constexpr std::size_t kPayload = 4;
inline constexpr std::size_t kInfo1 = 52;
inline constexpr std::size_t kInfo2 = 53;
inline constexpr std::size_t kInfo3 = 54;
inline constexpr std::size_t kTailWord0 = 55;
inline constexpr std::size_t kTailWord1 = 57;
inline constexpr std::size_t kTailByte0 = 59;
inline constexpr std::size_t kTailByte1 = 60;
inline constexpr std::size_t kCrcCovered = 62;
}  // namespace frame

constexpr bool HasAcquisitionHeader(Report report) {
    return report[0] == kHeader0 && report[1] == kHeader1;
}

constexpr bool IsAcceptedFrame(Report report) {
    return HasAcquisitionHeader(report) && CrcMatches(report);
}

constexpr bool IsMarkerReport(Report report) {
    return !HasAcquisitionHeader(report) && report[1] == kHeader0 && report[2] == kHeader1 &&
           report[3] == kMarkerKind;
}

constexpr bool IsSensorFrame(SensorReport report) {
    return report[1] == kHeader0 && report[2] == kHeader1 && report[3] == kSensorFrameKind &&
           CrcMatches(report);
}

}  // namespace vorlan
