// The table form of the card's checksum against its bitwise definition,
// over every length a report can seal and bytes that reach every row.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

#include "crc16_modbus.hpp"

TEST(Crc16Modbus, TableFormAgreesWithBitwiseForm) {
    std::array<std::uint8_t, 64> bytes{};
    std::uint32_t state = 12345;
    for (int round = 0; round < 200; ++round) {
        for (std::uint8_t& byte : bytes) {
            state = state * 1664525U + 1013904223U;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            const std::span<const std::uint8_t> covered(bytes.data(), length);
            ASSERT_EQ(vcard::Crc16ModbusByTable(covered), vcard::Crc16Modbus(covered))
                << "round " << round << ", " << length << " bytes";
        }
    }
}
