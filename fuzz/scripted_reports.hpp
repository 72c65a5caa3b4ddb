// The input reports a fuzz script queues on a simulated card: any bytes of
// any length, and the shapes the library looks for (sealed acquisition and
// sensor frames, marker reports, frames with a broken CRC) so that the
// decoding paths are reached without the fuzzer guessing a CRC. The CRC is
// the card's own bitwise one, independent of the library's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "crc16_modbus.hpp"
#include "fuzz_input.hpp"
#include "hid_sim.hpp"

namespace vorlan::fuzz {

inline constexpr uint8_t kHeaderFirst = 0xFB;
inline constexpr uint8_t kHeaderSecond = 0x6D;
inline constexpr uint8_t kSensorKind = 17;
inline constexpr uint8_t kMarkerKind = 20;
inline constexpr std::size_t kFrameSize = 64;
inline constexpr std::size_t kSensorFrameSize = 16;

// The record kinds the library decodes, and two it does not: a frame's kind
// byte picks one of these most of the time, so the fuzzer need not find them.
inline constexpr uint8_t kRecordKinds[] = {20, 21, 24, 25, 34, 35, 36, 37, 38, 75, 22, 76};

inline void Seal(sim::Bytes& report, std::size_t frameSize) {
    const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(frameSize - 2));
    report[frameSize - 2] = static_cast<uint8_t>(crc);
    report[frameSize - 1] = static_cast<uint8_t>(crc >> 8);
}

// Fills `report` from `from` onwards with up to `count` script bytes and the
// rest with a pattern that depends on `seed`.
inline void Fill(sim::Bytes& report, std::size_t from, FuzzInput& in, std::size_t count,
                 uint8_t seed) {
    for (std::size_t i = from; i < report.size(); ++i) {
        report[i] =
            i - from < count ? in.Byte() : static_cast<uint8_t>(std::size_t{seed} * 31 + i * 7);
    }
}

inline uint8_t RecordKind(uint8_t b) {
    return b < 0xC0 ? kRecordKinds[b % std::size(kRecordKinds)] : b;
}

// A sealed acquisition frame: kind, then how many bytes from byte 3 on the
// script gives; the rest is pattern.
inline sim::Bytes AcquisitionFrame(FuzzInput& in) {
    sim::Bytes report(kFrameSize);
    report[0] = kHeaderFirst;
    report[1] = kHeaderSecond;
    report[2] = RecordKind(in.Byte());
    const uint8_t given = in.Byte();
    Fill(report, 3, in, given % 60, given);
    Seal(report, kFrameSize);
    return report;
}

// A sealed sensor frame behind a lead byte, padded to a whole report.
inline sim::Bytes SensorFrame(FuzzInput& in) {
    sim::Bytes report(kFrameSize);
    report[0] = in.Byte();
    report[1] = kHeaderFirst;
    report[2] = kHeaderSecond;
    report[3] = kSensorKind;
    const uint8_t sensorKind = in.Byte();
    report[5] = sensorKind < 0xF0 ? static_cast<uint8_t>(sensorKind % 6) : sensorKind;
    report[4] = in.Byte();
    for (std::size_t i = 6; i < kSensorFrameSize - 2; ++i) {
        report[i] = in.Byte();
    }
    Seal(report, kSensorFrameSize);
    Fill(report, kSensorFrameSize, in, 0, report[4]);
    return report;
}

inline sim::Bytes MarkerReport(FuzzInput& in) {
    sim::Bytes report(kFrameSize);
    const uint8_t lead = in.Byte();
    Fill(report, 0, in, 0, lead);
    // A leading 0 would be taken for a report ID and dropped, moving the
    // header to byte 0; such a card sends report ID 2 in front.
    report[0] = lead == 0 ? 2 : lead;
    report[1] = kHeaderFirst;
    report[2] = kHeaderSecond;
    report[3] = kMarkerKind;
    report[59] = in.Byte();
    return report;
}

// A sealed frame with one bit of its CRC bytes flipped.
inline sim::Bytes BrokenFrame(FuzzInput& in) {
    sim::Bytes report = AcquisitionFrame(in);
    const uint8_t bit = in.Byte() % 16;
    report[kFrameSize - 2 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    return report;
}

// Any 0 to 255 bytes, as the script gives them.
inline sim::Bytes RawReport(FuzzInput& in) {
    sim::Bytes report(in.Byte());
    Fill(report, 0, in, report.size(), static_cast<uint8_t>(report.size()));
    return report;
}

// One report of the shape the first byte's low three bits choose. Its high
// bits then reshape it as hidapi may deliver it: bit 7 puts a report-ID 0 in
// front (the simulator drops it again, hidapi's contract), bit 6 a non-zero
// report ID that stays, bit 5 cuts it to a length the next byte gives.
inline sim::Bytes ScriptedReport(FuzzInput& in) {
    const uint8_t shape = in.Byte();
    sim::Bytes report;
    switch (shape & 7u) {
        case 0:
        case 1:
            report = AcquisitionFrame(in);
            break;
        case 2:
            report = SensorFrame(in);
            break;
        case 3:
            report = MarkerReport(in);
            break;
        case 4:
            report = BrokenFrame(in);
            break;
        default:
            report = RawReport(in);
            break;
    }
    if ((shape & 0x20u) != 0) {
        report.resize(std::min<std::size_t>(report.size(), in.Byte()));
    }
    if ((shape & 0x40u) != 0) {
        report.insert(report.begin(), 2);
    } else if ((shape & 0x80u) != 0) {
        report.insert(report.begin(), 0);
    }
    return report;
}

}  // namespace vorlan::fuzz
