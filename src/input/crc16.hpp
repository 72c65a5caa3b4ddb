// CRC-16/MODBUS: polynomial 0x8005 bit-reflected (0xA001), initial value
// 0xFFFF, no final XOR. Frames carry it low-order byte first.
//
// Every report the card sends is checked, so the CRC runs slice by slice:
// eight bytes per step through eight tables built at compile time, table k
// giving a byte's effect on the CRC as seen k bytes later. The bytes of one
// step are looked up independently of each other; only the first two depend
// on the CRC so far. Lengths that are no multiple of eight finish byte by
// byte with the first table (the classic byte-table CRC).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vorlan {

namespace detail {

inline constexpr std::size_t kCrc16Slices = 8;

using Crc16Table = std::array<uint16_t, 256>;

constexpr Crc16Table MakeCrc16ByteTable() {
    Crc16Table table{};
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

// tables[k][b]: the CRC contribution of byte value b followed by k zero
// bytes.
constexpr std::array<Crc16Table, kCrc16Slices> MakeCrc16SliceTables() {
    std::array<Crc16Table, kCrc16Slices> tables{};
    tables[0] = MakeCrc16ByteTable();
    for (std::size_t k = 1; k < kCrc16Slices; ++k) {
        for (std::size_t index = 0; index < 256; ++index) {
            const uint16_t previous = tables[k - 1][index];
            tables[k][index] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFFU]);
        }
    }
    return tables;
}

inline constexpr std::array<Crc16Table, kCrc16Slices> kCrc16Tables = MakeCrc16SliceTables();

// Byte k of a step, the CRC so far folded into the first two. (Loading the
// step as one 64-bit word and shifting the bytes out measured slower.)
template <std::size_t K>
constexpr uint8_t StepByte(uint16_t crc, const uint8_t* bytes) {
    if constexpr (K == 0) {
        return static_cast<uint8_t>(bytes[0] ^ (crc & 0xFFU));
    } else if constexpr (K == 1) {
        return static_cast<uint8_t>(bytes[1] ^ (crc >> 8));
    } else {
        return bytes[K];
    }
}

// One step over bytes[0..kCrc16Slices): byte k of the step is seen
// kCrc16Slices - 1 - k bytes later.
template <std::size_t... K>
constexpr uint16_t Crc16Step(uint16_t crc, const uint8_t* bytes, std::index_sequence<K...>) {
    constexpr std::size_t kLast = sizeof...(K) - 1;
    return static_cast<uint16_t>((0U ^ ... ^ kCrc16Tables[kLast - K][StepByte<K>(crc, bytes)]));
}

}  // namespace detail

constexpr uint16_t CalcCrc16(std::span<const uint8_t> bytes) {
    using namespace detail;
    uint16_t crc = 0xFFFF;
    const uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= kCrc16Slices; left -= kCrc16Slices, next += kCrc16Slices) {
        crc = Crc16Step(crc, next, std::make_index_sequence<kCrc16Slices>());
    }
    for (; left > 0; --left, ++next) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Tables[0][(crc ^ *next) & 0xFFU]);
    }
    return crc;
}

// True when the last two bytes of `frame` hold the CRC of the bytes before
// them, low-order byte first. Running the CRC on through its own two bytes
// leaves 0 exactly then (this CRC has no final XOR), so the whole frame is
// checked in one pass: a 64-byte report is eight whole steps.
constexpr bool CrcMatches(std::span<const uint8_t> frame) {
    return CalcCrc16(frame) == 0;
}

static_assert(CalcCrc16(std::array<uint8_t, 9>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}) ==
              0x4B37);
static_assert(CalcCrc16(std::array<uint8_t, 18>{'1', '2', '3', '4', '5', '6', '7', '8', '9', '1',
                                                '2', '3', '4', '5', '6', '7', '8', '9'}) == 0x090A);
static_assert(CrcMatches(std::array<uint8_t, 11>{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x37,
                                                 0x4B}));

}  // namespace vorlan
