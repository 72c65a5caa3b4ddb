// CRC-16/MODBUS: polynomial 0x8005 bit-reflected (0xA001), initial value
// 0xFFFF, no final XOR. Frames carry it low-order byte first.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorlan {

namespace detail {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t index = 0; index < table.size(); ++index) {
        auto crc = static_cast<uint16_t>(index);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<uint16_t>(crc >> 1);
        }
        table[index] = crc;
    }
    return table;
}

inline constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

}  // namespace detail

constexpr uint16_t CalcCrc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes) {
        crc = static_cast<uint16_t>((crc >> 8) ^ detail::kCrc16Table[(crc ^ byte) & 0xFFU]);
    }
    return crc;
}

// True when the last two bytes of `frame` hold the CRC of the bytes before
// them, low-order byte first.
constexpr bool CrcMatches(std::span<const uint8_t> frame) {
    const std::size_t covered = frame.size() - 2;
    const uint16_t crc = CalcCrc16(frame.first(covered));
    return frame[covered] == (crc & 0xFFU) && frame[covered + 1] == (crc >> 8);
}

static_assert(CalcCrc16(std::array<uint8_t, 9>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}) ==
              0x4B37);

}  // namespace vorlan
