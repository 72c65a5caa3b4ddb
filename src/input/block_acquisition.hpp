// GetZunData's work on an open slot: reads reports until the fill limit is
// used up, decoding every accepted frame into the caller's arrays.
#pragma once

#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

struct BlockHeader {
    std::span<int32_t, VORLAN_INFO_SIZE> info;
    std::span<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords;
    std::span<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes;
};

// `values` must hold max(32, fill limit) + 47 elements. Returns the result
// byte of the last accepted frame, -1 when none came, or
// VORLAN_READ_FAILURES at the third failed read.
int32_t AcquireBlock(uint16_t slot, int32_t* values, uint32_t count, const BlockHeader& header);

}  // namespace vorlan
