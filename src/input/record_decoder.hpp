// Unpacks the record of an accepted acquisition frame by its record kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "input/frames.hpp"
#include "vorlan.h"

namespace vorlan {

// Most values any record writes.
inline constexpr uint32_t kMaxRecordValues = 48;
// The fill limit a kind-38 record sets.
inline constexpr uint32_t kKind38FillLimit = VORLAN_KIND38_FILL_LIMIT;

// What one record did besides writing its values; the acquisition loop
// applies it.
struct RecordOutcome {
    uint32_t valuesWritten = 0;  // 0 for a kind the card does not define
    // The fill limit for the rest of the call, when the kind sets one.
    std::optional<uint32_t> fillLimit;
    // What info[2] becomes, when the kind replaces the frame's info byte.
    std::optional<uint8_t> info2;
};
// Small enough to come back in registers.
static_assert(sizeof(RecordOutcome) <= 16);

// Decodes the record of `frameBytes` by its record kind (byte 2) into
// values[writeIndex] onwards. `values` must hold writeIndex + 48 elements.
RecordOutcome DecodeRecord(Report frameBytes, std::span<int32_t> values, uint32_t writeIndex);

}  // namespace vorlan
