// What the values of the card's records may be, and what a record does to
// the header record a host reads: the card-side facts the fuzz targets
// check the library's decoding against, beside vcard's encoder, which packs
// the values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "record_layouts.hpp"

namespace vorlan::fuzz {

// The range each value of a record can hold, as the layouts define them.
struct ValueRange {
    int64_t lowest;
    int64_t highest;
};

inline ValueRange RangeOf(uint8_t kind, std::size_t position) {
    constexpr ValueRange kByte{0, 255};
    constexpr ValueRange kWord{0, 65535};
    constexpr ValueRange kAny32{INT32_MIN, INT32_MAX};
    switch (kind) {
        case 20:
        case 21:
            return kByte;
        case 24:  // a 32-bit value and a 16-bit value in turn
            return position % 2 == 0 ? kAny32 : kWord;
        case 34:
            return kWord;
        case 35:
            return {-(1 << 23), (1 << 23) - 1};
        case 36:
        case 37:
            return {0, 4095};
        case 38:  // the high byte counts 255
            return {0, 255 * 255 + 255};
        default:  // 25, 75: 32-bit values
            return kAny32;
    }
}

// The values of one record of `kind` from the script: each a 32-bit number
// taken into the field's range, mostly near its ends, where faults of sign
// and width show.
inline std::vector<int32_t> ScriptedValues(uint8_t kind, FuzzInput& in) {
    std::vector<int32_t> values(vcard::ValuesPerRecord(kind));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ValueRange range = RangeOf(kind, i);
        const uint64_t span = static_cast<uint64_t>(range.highest - range.lowest) + 1;
        const uint8_t pick = in.Byte();
        int64_t value = 0;
        switch (pick % 4) {
            case 0:
                value = range.lowest + (pick >> 2);
                break;
            case 1:
                value = range.highest - (pick >> 2);
                break;
            default:
                value = range.lowest + static_cast<int64_t>(in.Long() % span);
                break;
        }
        values[i] = static_cast<int32_t>(std::clamp(value, range.lowest, range.highest));
    }
    return values;
}

// info[2] after a frame of `kind` whose info byte 2 is `infoByte2`: the
// kinds 20 and 25 replace it with 2, the kinds 21 and 24 with 8.
constexpr int32_t ExpectedInfo2(uint8_t kind, uint8_t infoByte2) {
    switch (kind) {
        case 20:
        case 25:
            return 2;
        case 21:
        case 24:
            return 8;
        default:
            return infoByte2;
    }
}

}  // namespace vorlan::fuzz
