/*
 * Maps a requested count to the positions used: 100 gives 96, 31 gives 4 and 100000 gives 81920.
 */
#include "block_count.hpp"

#include <algorithm>

namespace vorlan::cli {

uint32_t effectiveCount(uint32_t requested) {
    constexpr uint32_t kSmallest = 4;
    constexpr uint32_t kStep = 32;
    constexpr uint32_t kLargest = 81920;
    if (requested < kStep) {
        return kSmallest;
    }
    return std::min(requested, kLargest) / kStep * kStep;
}

}  // namespace vorlan::cli
