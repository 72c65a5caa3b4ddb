// Builds the card's input reports for tests. The CRC here is the plain
// bitwise CRC-16/MODBUS, independent of the library's table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vorlan::test {

using Bytes = std::vector<uint8_t>;

inline uint16_t BitwiseCrc16(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
    }
    return crc;
}

// Closes a frame of `size` bytes with the CRC of the bytes before it, low
// byte first.
inline void SealFrame(Bytes& frame) {
    const std::size_t n = frame.size();
    const uint16_t crc = BitwiseCrc16(frame.data(), n - 2);
    frame[n - 2] = static_cast<uint8_t>(crc & 0xFF);
    frame[n - 1] = static_cast<uint8_t>(crc >> 8);
}

struct FrameFields {
    uint8_t kind = 20;
    uint8_t result = 0;
    std::array<uint8_t, 48> payload{};
    uint8_t info1 = 0, info2 = 0, info3 = 0;
    uint16_t tailWord0 = 0, tailWord1 = 0;
    uint8_t tailByte0 = 0, tailByte1 = 0;
};

inline Bytes AcquisitionFrame(const FrameFields& f) {
    Bytes b(64, 0);
    b[0] = 0xFB;
    b[1] = 0x6D;
    b[2] = f.kind;
    b[3] = f.result;
    for (std::size_t i = 0; i < 48; ++i) {
        b[4 + i] = f.payload[i];
    }
    b[52] = f.info1;
    b[53] = f.info2;
    b[54] = f.info3;
    b[55] = static_cast<uint8_t>(f.tailWord0 >> 8);
    b[56] = static_cast<uint8_t>(f.tailWord0);
    b[57] = static_cast<uint8_t>(f.tailWord1 >> 8);
    b[58] = static_cast<uint8_t>(f.tailWord1);
    b[59] = f.tailByte0;
    b[60] = f.tailByte1;
    SealFrame(b);
    return b;
}

// A frame of `kind` whose payload starts with `leading` and is zero after.
inline Bytes AcquisitionFrame(uint8_t kind, uint8_t result,
                              std::initializer_list<uint8_t> leading = {}) {
    FrameFields f;
    f.kind = kind;
    f.result = result;
    std::size_t i = 0;
    for (uint8_t byte : leading) {
        f.payload[i++] = byte;
    }
    return AcquisitionFrame(f);
}

// The marker report: header and kind 20 one byte later; CRC bytes are not
// looked at.
inline Bytes MarkerReport(uint8_t byte59, uint8_t first = 0x02) {
    Bytes b(64, 0);
    b[0] = first;
    b[1] = 0xFB;
    b[2] = 0x6D;
    b[3] = 20;
    b[59] = byte59;
    b[60] = 0x77;
    return b;
}

// A 16-byte sensor frame; data are bytes 6 to 13.
inline Bytes SensorFrame(uint8_t sensorKind, uint8_t result, std::array<uint8_t, 8> data,
                         uint8_t byte0 = 0x01) {
    Bytes b(16, 0);
    b[0] = byte0;
    b[1] = 0xFB;
    b[2] = 0x6D;
    b[3] = 0x11;
    b[4] = result;
    b[5] = sensorKind;
    for (std::size_t i = 0; i < 8; ++i) {
        b[6 + i] = data[i];
    }
    SealFrame(b);
    return b;
}

}  // namespace vorlan::test
