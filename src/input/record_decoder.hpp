// Unpacks the record of an accepted acquisition frame by its record kind.
#pragma once

#include <cstdint>
#include <span>

#include "input/frames.hpp"

namespace vorlan {

// Most values any record writes.
inline constexpr uint32_t kMaxRecordValues = 48;
// The fill limit a kind-38 record sets.
inline constexpr uint32_t kKind38FillLimit = 32;

// Decodes the record of `frameBytes` (kind `kind`) into values[writeIndex]
// onwards, sets info[2] and the fill limit where the kind says so, and
// returns the number of values written (0 for a kind the card does not
// define). `values` must hold writeIndex + 48 elements.
uint32_t DecodeRecord(uint8_t kind, Report frameBytes, std::span<int32_t> values,
                      uint32_t writeIndex, std::span<int32_t, 5> info, uint32_t& fillLimit);

}  // namespace vorlan
