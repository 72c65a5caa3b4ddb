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

// The same checksum a byte at a time, from a table that the bitwise form
// above fills at compile time: what the simulated card seals its thousand
// reports a second with, for a fraction of the bitwise form's cost.
inline constexpr std::array<std::uint16_t, 256> kCrc16ModbusTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        // The bitwise form started from 0 over one byte gives its row.
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
        table[byte] = crc;
    }
    return table;
}();

constexpr std::uint16_t Crc16ModbusByTable(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16ModbusTable[(crc ^ byte) & 0xFFU]);
    }
    return crc;
}

// The catalogued check value of CRC-16/MODBUS: the ASCII digits 1 to 9.
inline constexpr std::array<std::uint8_t, 9> kCrcCheckInput{'1', '2', '3', '4', '5',
                                                            '6', '7', '8', '9'};
static_assert(Crc16Modbus(kCrcCheckInput) == 0x4B37);
static_assert(Crc16ModbusByTable(kCrcCheckInput) == 0x4B37);

}  // namespace vcard
