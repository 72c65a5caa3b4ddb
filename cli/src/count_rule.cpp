#include "count_rule.hpp"

#include <algorithm>

#include "errors.hpp"
#include "vorlan.h"

namespace vorlan::cli {

namespace {

// A frame writes at most 48 values from a position below the fill limit.

}  // namespace

CountReading readCount(uint64_t requested, const std::string& command) {
    if (requested > kMostCount) {
        std::string text = "--count takes 1 to " + std::to_string(kMostCount) + " positions, not " +
                           std::to_string(requested) + ": the library reads at most " +
                           std::to_string(kMostCount);
        if (requested > UINT32_MAX || (requested >> 21) != 0) {
            const auto truncated = static_cast<uint32_t>(requested);
            text += " and ignores the bits above bit 20 (" + std::to_string(requested) +
                    " would read " + std::to_string(VORLAN_FILL_LIMIT(truncated)) + ")";
        }
        throw UsageError(text + "; see 'vorlan " + command + " --help'", command);
    }
    const auto count = static_cast<uint32_t>(requested);
    CountReading reading{count, VORLAN_FILL_LIMIT(count), {}};
    if (reading.positions != count) {
        reading.note = "--count " + std::to_string(count) + " reads " +
                       std::to_string(reading.positions) +
                       " positions per block (the library clears the low five bits of the "
                       "count and reads 4 positions for a count below 32)";
    }
    return reading;
}

CountReading readCount(const ParsedArgs& args, uint64_t fallback, const std::string& command) {
    const auto text = args.value("count");
    if (!text) {
        return readCount(fallback, command);
    }
    // Any 64-bit number is taken here, so that one above kMostCount gets its
    // own message: what the library would read for it.
    const auto requested = parseNumber(*text, 1, UINT64_MAX);
    if (!requested) {
        throw numberError("count", 1, kMostCount, *text, command);
    }
    return readCount(*requested, command);
}

std::size_t valuesWritable(uint32_t count) {
    return VorlanDataValuesSize(count);
}

}  // namespace vorlan::cli
