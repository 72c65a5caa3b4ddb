// One HID input report of the card: 64 bytes, no report ID.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vcard {

inline constexpr std::size_t kReportSize = 64;
using Report = std::array<std::uint8_t, kReportSize>;

// Header bytes that open every frame the card sends.
inline constexpr std::uint8_t kHeaderFirst = 0xFB;
inline constexpr std::uint8_t kHeaderSecond = 0x6D;

}  // namespace vcard
