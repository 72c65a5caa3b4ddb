// CRC-16/MODBUS as the card computes it over the leading bytes of a frame.
//
// Bitwise form (reflected polynomial 0xA001, start 0xFFFF, no final XOR), so
// that the card's checksum shares no table or shortcut with a receiver that
// checks it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vcard {

constexpr std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The same checksum eight bytes at a time, from tables that the bitwise
// form above fills at compile time: what the simulated card seals its
// thousand reports a second with, for a fraction of the bitwise form's cost.
// Row b of table k is what byte b followed by k zero bytes leaves in a
// register that started at 0; the eight bytes of a step each go through
// their own table, independent of the others.
inline constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrc16ModbusTables = [] {
    std::array<std::array<std::uint16_t, 256>, 8> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // The bitwise form started from 0 over one byte gives its row.
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t before = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFFU]);
        }
    }
    return tables;
}();

constexpr std::uint16_t Crc16ModbusByTable(std::span<const std::uint8_t> bytes) {
    const auto& t = kCrc16ModbusTables;
    std::uint16_t crc = 0xFFFF;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        crc = static_cast<std::uint16_t>(
            t[7][bytes[at] ^ (crc & 0xFFU)] ^ t[6][bytes[at + 1] ^ (crc >> 8)] ^
            t[5][bytes[at + 2]] ^ t[4][bytes[at + 3]] ^ t[3][bytes[at + 4]] ^ t[2][bytes[at + 5]] ^
            t[1][bytes[at + 6]] ^ t[0][bytes[at + 7]]);
    }
    for (; at < bytes.size(); ++at) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ bytes[at]) & 0xFFU]);
    }
    return crc;
}

// The catalogued check value of CRC-16/MODBUS: the ASCII digits 1 to 9.
inline constexpr std::array<std::uint8_t, 9> kCrcCheckInput{'1', '2', '3', '4', '5',
                                                            '6', '7', '8', '9'};
static_assert(Crc16Modbus(kCrcCheckInput) == 0x4B37);
static_assert(Crc16ModbusByTable(kCrcCheckInput) == 0x4B37);

}  // namespace vcard
