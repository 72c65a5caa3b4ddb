// The card's input reports for tests, as the card builds them: vcard's
// encoder, which shares no code with the library's decoder (its CRC is the
// plain bitwise form). These helpers only shape its reports as the tests
// hand them to the simulator.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "card_frames.hpp"
#include "crc16_modbus.hpp"

namespace vorlan::test {

using Bytes = std::vector<uint8_t>;

// CRC-16/MODBUS as the card computes it.
inline uint16_t BitwiseCrc16(const uint8_t* bytes, std::size_t length) {
    return vcard::Crc16Modbus(std::span<const uint8_t>(bytes, length));
}

struct FrameFields {
    uint8_t kind = 20;
    uint8_t result = 0;
    std::array<uint8_t, 48> payload{};
    uint8_t info1 = 0, info2 = 0, info3 = 0;
    uint16_t tailWord0 = 0, tailWord1 = 0;
    uint8_t tailByte0 = 0, tailByte1 = 0;
};

inline Bytes ToBytes(const vcard::Report& report) {
    return {report.begin(), report.end()};
}

// A 64-byte acquisition frame, sealed.
inline Bytes AcquisitionFrame(const FrameFields& f) {
    vcard::AcquisitionFrame frame{.kind = f.kind, .result = f.result};
    std::copy(f.payload.begin(), f.payload.end(), frame.payload.begin());
    frame.infoBytes = {f.info1, f.info2, f.info3};
    frame.tailWords = {f.tailWord0, f.tailWord1};
    frame.tailBytes = {f.tailByte0, f.tailByte1};
    return ToBytes(vcard::Build(frame));
}

// A frame of `kind` whose payload starts with `leading` and is zero after.
inline Bytes AcquisitionFrame(uint8_t kind, uint8_t result,
                              std::initializer_list<uint8_t> leading = {}) {
    FrameFields f;
    f.kind = kind;
    f.result = result;
    std::copy(leading.begin(), leading.end(), f.payload.begin());
    return AcquisitionFrame(f);
}

// The marker report: header and kind 20 one byte later, tail byte at 59;
// it carries no CRC.
inline Bytes MarkerReport(uint8_t byte59, uint8_t first = 0x02) {
    return ToBytes(vcard::MarkerReport(first, byte59));
}

// A 16-byte sensor report; data are bytes 6 to 13.
inline Bytes SensorFrame(uint8_t sensorKind, uint8_t result, std::array<uint8_t, 8> data,
                         uint8_t byte0 = 0x01) {
    const vcard::Report report = vcard::Build(vcard::SensorFrame{
        .lead = byte0, .result = result, .sensorKind = sensorKind, .data = data});
    return {report.begin(), report.begin() + 16};
}

}  // namespace vorlan::test
