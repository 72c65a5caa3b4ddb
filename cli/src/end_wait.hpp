// How long the end of a run waits for each reader's block in progress.
//
// A reader asked to stop finishes its block first, which a card that fell
// silent may not do for a long time (its reads wait 1000 ms each). A reader
// still in its block kLeastMicros after the stop was asked for, or twice
// the longest time any card's block took when that is longer, is ended.
// A block that ended in time may still wait a pump round in its pipe
// (reader_pump.hpp), so the wait is that much longer.
#ifndef VORLAN_CLI_END_WAIT_HPP
#define VORLAN_CLI_END_WAIT_HPP

#include <algorithm>
#include <cstdint>

namespace vorlan::cli {

class EndWait {
  public:
    static constexpr uint64_t kLeastMicros = 2'000'000;

    constexpr EndWait(uint64_t leastMicros, uint64_t pumpRoundMicros)
        : leastMicros_(leastMicros), pumpRoundMicros_(pumpRoundMicros) {}

    // A card's block came at `atMicros`; its previous one (or the readers'
    // start, or the card's return, for its first) at `sinceMicros`.
    constexpr void blockCame(uint64_t sinceMicros, uint64_t atMicros) {
        if (atMicros > sinceMicros) {
            longestMicros_ = std::max(longestMicros_, atMicros - sinceMicros);
        }
    }

    [[nodiscard]] constexpr uint64_t micros() const {
        return std::max(leastMicros_, 2 * longestMicros_) + pumpRoundMicros_;
    }

  private:
    uint64_t leastMicros_;
    uint64_t pumpRoundMicros_;
    uint64_t longestMicros_ = 0;
};

}  // namespace vorlan::cli

#endif
