#pragma once

#include <cstdint>

#include "vorlan.h"

namespace vorlan {

inline constexpr uint32_t kMaxFillLimit = VORLAN_FILL_LIMIT_MAX;

// The number of data positions a GetZunData call uses up. The rule is the
// public header's, so host programs and the tools compute the same number.
constexpr uint32_t FillLimitFromCount(uint32_t count) {
    return VorlanFillLimit(count);
}

static_assert(FillLimitFromCount(0) == 4 && FillLimitFromCount(31) == 4);
static_assert(FillLimitFromCount(32) == 32 && FillLimitFromCount(63) == 32);
static_assert(FillLimitFromCount(64) == 64 && FillLimitFromCount(81920) == 81920);
static_assert(FillLimitFromCount(81951) == 81920 && FillLimitFromCount(81952) == 81920);
static_assert(FillLimitFromCount(1U << 21) == 4 && FillLimitFromCount((1U << 21) + 64) == 64);
static_assert(FillLimitFromCount(0xFFFFFFFFU) == 81920);
static_assert(FillLimitFromCount(0x12345678U) == VORLAN_FILL_LIMIT(0x12345678U));

}  // namespace vorlan
