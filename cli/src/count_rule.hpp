// The requested count of a block and the positions the library reads for
// it: the library's own rule, VORLAN_FILL_LIMIT, and nothing of the tool's.
#ifndef VORLAN_CLI_COUNT_RULE_HPP
#define VORLAN_CLI_COUNT_RULE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "args.hpp"
#include "vorlan.h"

namespace vorlan::cli {

// The most positions one GetZunData call reads.
inline constexpr uint64_t kMostCount = VORLAN_FILL_LIMIT_MAX;

struct CountReading {
    uint32_t requested = 0;  // --count as given
    uint32_t positions = 0;  // VORLAN_FILL_LIMIT(requested)
    std::string note;        // empty when the library reads what was asked for
};

// What the library reads for a --count. Counts above kMostCount are refused
// with a UsageError for command: the library reads at most 81920 positions,
// and from 2^21 on it ignores the high bits, so 2097152 would read 4.
CountReading readCount(uint64_t requested, const std::string& command);

// The same for the --count option of args (fallback when it is not given).
// Text that is no number, 0, and numbers beyond 64 bits are refused with the
// range the library reads, 1 to kMostCount, like the counts above it.
CountReading readCount(const ParsedArgs& args, uint64_t fallback, const std::string& command);

// Elements of the values array that a call with this count may write: the
// fill limit (at least VORLAN_KIND38_FILL_LIMIT, which a record of
// VORLAN_FILL_LIMIT_KIND sets) plus the 47 values the last frame may write
// beyond it.
std::size_t valuesWritable(uint32_t count);

}  // namespace vorlan::cli

#endif
