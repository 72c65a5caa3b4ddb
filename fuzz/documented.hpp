// What vorlan.h promises a host, written down here a second time from its
// text: the sizes of the caller's buffers, the fill limit rule and the
// longest a call may take. The fuzz targets size their buffers and bound
// their calls by these, not by the header's macros that the library itself
// is built with, so one wrong macro cannot pass in both places.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vorlan.h"

namespace vorlan::fuzz::documented {

// Buffer sizes, in elements, as each function's comment states them.
inline constexpr std::size_t kCardListBytes = 3200;
inline constexpr std::size_t kInfoElements = 5;
inline constexpr std::size_t kTailWordElements = 2;
inline constexpr std::size_t kTailByteElements = 2;
inline constexpr std::size_t kSensorNameBytes = 10;
inline constexpr std::size_t kSensorValueElements = 4;
inline constexpr std::size_t kParamDataBytes = 14;
inline constexpr std::size_t kRawValueElements = 64;
inline constexpr std::size_t kRawDataBytes = 16;
// The values array of GetZunData that fits every count: 81920 + 47.
inline constexpr std::size_t kLargestValuesElements = 81967;

// The fill limit: bits 5 to 20 of the count; 4 when they are all clear,
// at most 81920.
constexpr uint32_t FillLimit(uint32_t count) {
    const uint32_t bits5To20 = (count >> 5) & 0xFFFFu;
    if (bits5To20 == 0) {
        return 4;
    }
    return std::min<uint32_t>(bits5To20 * 32, 81920);
}

// The values array GetZunData needs for a count: max(32, fill limit) + 47
// (a record starting at the last position writes up to 48 values).
constexpr std::size_t ValuesElements(uint32_t count) {
    return std::max<std::size_t>(32, FillLimit(count)) + 47;
}

// The header's own examples of the rule.
static_assert(FillLimit(0) == 4 && FillLimit(31) == 4);
static_assert(FillLimit(32) == 32 && FillLimit(63) == 32);
static_assert(FillLimit(81951) == 81920 && FillLimit(2097152) == 4);
static_assert(ValuesElements(UINT32_MAX) <= kLargestValuesElements);
static_assert(ValuesElements(81920) == kLargestValuesElements);

// The header's macros must say what its text says.
static_assert(VORLAN_CARD_LIST_SIZE == kCardListBytes && VORLAN_INFO_SIZE == kInfoElements &&
              VORLAN_TAIL_WORDS_SIZE == kTailWordElements &&
              VORLAN_TAIL_BYTES_SIZE == kTailByteElements &&
              VORLAN_SENSOR_NAME_SIZE == kSensorNameBytes &&
              VORLAN_SENSOR_VALUES_SIZE == kSensorValueElements &&
              VORLAN_PARAM_DATA_SIZE == kParamDataBytes &&
              VORLAN_RAW_VALUES_SIZE == kRawValueElements &&
              VORLAN_RAW_DATA_SIZE == kRawDataBytes &&
              VORLAN_DATA_VALUES_MAX == kLargestValuesElements);

// Time: a read waits at most 1000 ms; an open that searches anew first
// pauses 2000 ms. Nothing else in the library waits.
inline constexpr uint64_t kReadTimeoutMs = 1000;
inline constexpr uint64_t kSearchPauseMs = 2000;

// The longest each call may take, on the virtual clock.
inline constexpr uint64_t kLongestDiscoveryMs = 0;  // FindDevice, FindZunDevice
inline constexpr uint64_t kLongestCloseMs = 0;
inline constexpr uint64_t kLongestOpenMs = kSearchPauseMs;
// SetZunParam, SetZunOnce: an open, then one write, which does not wait.
inline constexpr uint64_t kLongestWriteCallMs = kSearchPauseMs;
// ZunSencer, GetZunOnce: an open, then one read.
inline constexpr uint64_t kLongestOneReadCallMs = kSearchPauseMs + kReadTimeoutMs;

// GetZunData: an open, then fewer than twice the fill limit of reports,
// each read waiting at most 1000 ms, where the fill limit may become 32 in
// the call (a kind-38 record); besides those, up to three failed reads,
// which each may wait too.
constexpr uint64_t LongestGetZunDataMs(uint32_t count) {
    const uint64_t fillLimit = std::max<uint32_t>(FillLimit(count), 32);
    const uint64_t reads = (2 * fillLimit - 1) + 3;
    return kSearchPauseMs + reads * kReadTimeoutMs;
}

}  // namespace vorlan::fuzz::documented
