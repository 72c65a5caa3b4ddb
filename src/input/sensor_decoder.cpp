/*
 * Turns the 16 bytes of a sensor frame into a name and up to four readings, chosen by the kind at
 * byte 5. Each case computes its numbers with the byte helpers and stores them with their lengths,
 * which Name() and Values() later cut by. An unlisted kind leaves both lengths 0.
 */
#include "input/sensor_decoder.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace vorlan {

namespace {

enum SensorKind : uint8_t {
    kOnOffInput = 1,
    kDs18b20 = 2,
    kDht11 = 3,
    kOffsetReading = 4,
    kFourReadings = 255,
};

// A data pair where the high byte counts 255, not 256.
constexpr int32_t Pair255(SensorReport b, std::size_t high) {
    return b[high] * 255 + b[high + 1];
}

// The DHT11 gives whole units: the low byte adds one only when it is 255.
constexpr int32_t Dht11Reading(SensorReport b, std::size_t high) {
    return (b[high] + b[high + 1] / 255) * 100;
}

// A name may be at most 10 bytes, the size of the array; "DHT11_C_RH" fills it exactly.
void SetName(SensorReading& reading, std::string_view name) {
    std::copy(name.begin(), name.end(), reading.name.begin());
    reading.nameLength = name.size();
}

void SetValues(SensorReading& reading, std::initializer_list<int32_t> values) {
    std::copy(values.begin(), values.end(), reading.values.begin());
    reading.valueCount = values.size();
}

}  // namespace

SensorReading DecodeSensor(SensorReport b) {
    using namespace std::string_view_literals;
    SensorReading reading;
    switch (b[5]) {
        case kOnOffInput:
            SetName(reading, "F_ "sv);
            SetValues(reading, {b[9] & 1, (b[9] >> 1) & 1});
            break;
        case kDs18b20:
            // 1/16 degree steps; the product is exact in double precision.
            SetName(reading, "18B20_C"sv);
            // With b[8] = 1 and b[9] = 145 the pair is 400, so 25 degrees are stored as 2500.
            SetValues(reading, {static_cast<int32_t>(Pair255(b, 8) * 0.0625 * 100)});
            break;
        case kDht11:
            SetName(reading, "DHT11_C_RH"sv);
            SetValues(reading, {Dht11Reading(b, 8), Dht11Reading(b, 6)});
            break;
        case kOffsetReading:
            // The sv literal counts the bytes behind the embedded NUL too, so the length is 5.
            SetName(reading, "Z_d\0B"sv);
            // The integer division comes first: pairs from 30 to 59 all give 4100.
            SetValues(reading, {Pair255(b, 8) / 30 * 100 + 4000});
            break;
        case kFourReadings:
            SetName(reading, "Z_d\0B"sv);
            SetValues(reading, {Pair255(b, 8) * 100, Pair255(b, 6) * 100, Pair255(b, 10) * 100,
                                Pair255(b, 12) * 100});
            break;
        default:
            break;
    }
    return reading;
}

}  // namespace vorlan
