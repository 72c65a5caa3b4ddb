// How many positions GetZunData really uses for a requested count.
#ifndef VORLAN_CLI_BLOCK_COUNT_HPP
#define VORLAN_CLI_BLOCK_COUNT_HPP

#include <cstdint>

namespace vorlan::cli {

// The library rounds the count down to a multiple of 32, takes a count below
// 32 as 4, and reads at most 81920 positions.
uint32_t effectiveCount(uint32_t requested);

}  // namespace vorlan::cli

#endif
