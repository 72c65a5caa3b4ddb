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

}  // namespace vorlan::cli

#endif
