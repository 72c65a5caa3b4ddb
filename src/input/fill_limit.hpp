#pragma once

#include <cstdint>

namespace vorlan {

inline constexpr uint32_t kMaxFillLimit = 81920;

// The number of data positions a GetZunData call uses up: bits 5 to 20 of
// the requested count, 4 when those are all clear, at most 81920.
constexpr uint32_t FillLimitFromCount(uint32_t count) {
    const uint32_t limit = count & 0x1FFFE0U;
    if (limit == 0) {
        return 4;
    }
    return limit > kMaxFillLimit ? kMaxFillLimit : limit;
}

}  // namespace vorlan
