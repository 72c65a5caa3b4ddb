#include "sensor_format.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorlan::cli {

namespace {

enum class Sensor { kOnOff, kDs18b20, kDht11, kZd, kUnknown };

// The names the library writes, and what is attached behind each. The line
// leads with the library's own name, as a program that calls the library
// sees it, and gives the part's name beside it.
struct KnownSensor {
    Sensor sensor;
    std::string_view name;
    std::string_view part;
};

constexpr std::array<KnownSensor, 4> kKnownSensors = {{
    {Sensor::kOnOff, std::string_view("F_ "), "on/off input"},
    {Sensor::kDs18b20, std::string_view("18B20_C"), "DS18B20"},
    {Sensor::kDht11, std::string_view("DHT11_C_RH"), "DHT11"},
    {Sensor::kZd, std::string_view("Z_d\0B", 5), ""},
}};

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

const KnownSensor* identify(const SensorName& name) {
    for (const KnownSensor& known : kKnownSensors) {
        if (nameIs(name, known.name)) {
            return &known;
        }
    }
    return nullptr;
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
    const KnownSensor* known = identify(name);
    const Sensor sensor = known != nullptr ? known->sensor : Sensor::kUnknown;
    // "18B20_C (DS18B20): ", "F_ (on/off input): ", "Z_d\0B: "
    std::string kind = printableName(name);
    if (known != nullptr && !known->part.empty()) {
        kind += (kind.back() == ' ' ? "(" : " (") + std::string(known->part) + ")";
    }
    kind += ": ";
    switch (sensor) {
        case Sensor::kOnOff:
            if (raw) {
                return joined(all.first(2));
            }
            return kind + "bit 0 = " + std::to_string(values[0]) +
                   ", bit 1 = " + std::to_string(values[1]);
        case Sensor::kDs18b20:
            if (raw) {
                return joined(all.first(1));
            }
            return kind + hundredths(values[0]) + " °C (raw " + joined(all.first(1)) + ")";
        case Sensor::kDht11:
            if (raw) {
                return joined(all.first(2));
            }
            return kind + hundredths(values[0]) + " °C, " + hundredths(values[1]) + " %RH (raw " +
                   joined(all.first(2)) + ")";
        case Sensor::kZd:
            // The frame does not say whether it carried one reading or four;
            // a single reading leaves values[1] to [3] at zero.
            if (raw) {
                return joined(all);
            }
            return kind + "values[0]..[3] = " + hundredths(values[0]) + " " +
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
