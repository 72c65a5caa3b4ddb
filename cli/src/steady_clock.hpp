// The clock of a run: microseconds on the steady clock, which every process
// of a machine shares, so a reader's times and the tool's compare.
#ifndef VORLAN_CLI_STEADY_CLOCK_HPP
#define VORLAN_CLI_STEADY_CLOCK_HPP

#include <chrono>
#include <cstdint>

namespace vorlan::cli {

inline uint64_t steadyMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

inline int64_t utcMicrosNow() {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
}

// The wall clock (microseconds since 1970, UTC) at a moment of the steady
// clock a short while ago: now on the wall clock, less the steady time
// since. So an adjustment of the wall clock shows from then on, and never
// moves a moment already told.
inline int64_t utcMicrosAt(uint64_t steady) {
    const uint64_t now = steadyMicros();
    const int64_t utc = utcMicrosNow();
    return now >= steady ? utc - static_cast<int64_t>(now - steady)
                         : utc + static_cast<int64_t>(steady - now);
}

}  // namespace vorlan::cli

#endif
