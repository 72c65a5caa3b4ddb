#include "sensor_format.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorlan::cli {

namespace {

enum class Sensor { kOnOff, kDs18b20, kDht11, kZd, kUnknown };

// Matches the whole name: the bytes behind it in the zero-filled buffer
// must still be zero, or "F_ " would match a longer name.
bool nameIs(const SensorName& name, std::string_view expected) {
    if (std::memcmp(name.data(), expected.data(), expected.size()) != 0) {
        return false;
    }
    for (std::size_t i = expected.size(); i < name.size(); ++i) {
        if (name[i] != 0) {
            return false;
        }
    }
    return true;
}

Sensor identify(const SensorName& name) {
    using namespace std::string_view_literals;
    if (nameIs(name, "F_ "sv)) {
        return Sensor::kOnOff;
    }
    if (nameIs(name, "18B20_C"sv)) {
        return Sensor::kDs18b20;
    }
    if (nameIs(name, "DHT11_C_RH"sv)) {
        return Sensor::kDht11;
    }
    if (nameIs(name, "Z_d\0B"sv)) {
        return Sensor::kZd;
    }
    return Sensor::kUnknown;
}

// The name as printable text: a zero inside ("Z_d\0B") shows as \0, other
// unprintable bytes as \xNN; trailing zeros are dropped.
std::string printableName(const SensorName& name) {
    std::size_t length = name.size();
    while (length > 0 && name[length - 1] == 0) {
        --length;
    }
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t byte = name[i];
        if (byte == 0) {
            text += "\\0";
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char kDigits[] = "0123456789abcdef";
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xF];
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

std::string joined(std::span<const int32_t> values) {
    std::string text;
    for (const int32_t value : values) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(value);
    }
    return text;
}

}  // namespace

std::string hundredths(int32_t scaled) {
    const int64_t magnitude = std::llabs(static_cast<int64_t>(scaled));
    const int64_t fraction = magnitude % 100;
    return std::string(scaled < 0 ? "-" : "") + std::to_string(magnitude / 100) +
           (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

std::string formatSensor(const SensorName& name, const SensorValues& values, bool raw) {
    const std::span<const int32_t> all(values);
    switch (identify(name)) {
        case Sensor::kOnOff:
            if (raw) {
                return joined(all.first(2));
            }
            return "on/off input: bit 0 = " + std::to_string(values[0]) +
                   ", bit 1 = " + std::to_string(values[1]);
        case Sensor::kDs18b20:
            if (raw) {
                return joined(all.first(1));
            }
            return "DS18B20: " + hundredths(values[0]) + " °C (raw " + joined(all.first(1)) + ")";
        case Sensor::kDht11:
            if (raw) {
                return joined(all.first(2));
            }
            return "DHT11: " + hundredths(values[0]) + " °C, " + hundredths(values[1]) +
                   " %RH (raw " + joined(all.first(2)) + ")";
        case Sensor::kZd:
            // The frame does not say whether it carried one reading or four;
            // a single reading leaves values[1] to [3] at zero.
            if (raw) {
                return joined(all);
            }
            return "Z_d\\0B: values[0]..[3] = " + hundredths(values[0]) + " " +
                   hundredths(values[1]) + " " + hundredths(values[2]) + " " +
                   hundredths(values[3]) + " (raw " + joined(all) +
                   "; one reading fills only values[0])";
        case Sensor::kUnknown:
            break;
    }
    if (raw) {
        return joined(all);
    }
    return "unknown sensor \"" + printableName(name) + "\": values[0]..[3] (raw " + joined(all) +
           ")";
}

}  // namespace vorlan::cli
