// Calls into libvorlan.so with every output array prefilled, so a scenario
// can tell written elements from untouched ones, and with the call timed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vorlan.h"

namespace e2e {

// What an element holds when the library did not write it.
inline constexpr std::int32_t kUntouched = 0x5A5A5A5A;
// What a byte of the sensor name buffer holds when the library did not write it.
inline constexpr std::uint8_t kUntouchedByte = 0xAA;

struct DataCall {
    std::int32_t result = 0;
    std::vector<std::int32_t> values;
    std::array<std::int32_t, 5> info{};
    std::array<std::int32_t, 2> tailWords{};
    std::array<std::int32_t, 2> tailBytes{};
    double ms = 0;
};

struct OnceCall {
    std::int32_t result = 0;
    std::array<std::int32_t, 64> values{};
    double ms = 0;
};

struct SensorCall {
    std::int32_t result = 0;
    std::array<std::uint8_t, 11> name{};
    std::array<std::int32_t, 4> values{};
    double ms = 0;
};

struct TimedResult {
    std::int32_t result = 0;
    double ms = 0;
};

DataCall CallGetZunData(std::uint16_t slot, std::uint32_t count);
OnceCall CallGetZunOnce(std::uint16_t slot);
SensorCall CallZunSencer();
TimedResult CallOpenZunDevice(std::uint16_t slot);

// The card list of FindZunDevice up to its last carriage return, and its
// count; `tailIntact` tells whether the bytes behind the list kept their
// contents.
struct CardList {
    std::int32_t result = 0;
    std::string text;
    bool tailIntact = false;
};
CardList CallFindZunDevice();

}  // namespace e2e
