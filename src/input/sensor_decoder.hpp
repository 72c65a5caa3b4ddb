// Decodes the sensor frame that the first card sends for its attached
// sensor. Pure work on the 16 bytes of the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "input/frames.hpp"

namespace vorlan {

struct SensorReading {
    std::array<uint8_t, 10> name{};
    std::size_t nameLength = 0;  // 0 for a sensor kind the card does not define
    std::array<int32_t, 4> values{};
    std::size_t valueCount = 0;

    [[nodiscard]] std::span<const uint8_t> Name() const { return {name.data(), nameLength}; }
    [[nodiscard]] std::span<const int32_t> Values() const { return {values.data(), valueCount}; }
};

// Decodes a frame that passed IsSensorFrame by its sensor kind (byte 5).
SensorReading DecodeSensor(SensorReport frameBytes);

}  // namespace vorlan
