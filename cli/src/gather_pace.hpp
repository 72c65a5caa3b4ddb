// How long a reader lets its card's reports gather before it asks for the
// next block.
//
// A call that reads a block as its reports come wakes the reader once per
// report: a thousand times a second per card, which for sixteen cards is
// most of a core spent going to sleep and waking up. Waiting first lets
// the kernel queue the block's reports, which the call then takes without
// waiting. The wait is steered by the call itself:
// - a call that still waited tells how much too early it came: the next
//   wait is that much longer, and a little more, so that it comes just
//   after the block's last report;
// - a call that found every report queued cannot tell how late it came,
//   and a reader that comes late every time falls behind its card. After a
//   few such calls in a row the wait is made one report shorter, so the
//   next call waits again and shows where the block ends now.
// The wait never exceeds kLongestGatherMicros, well inside the 64 reports
// the kernel keeps for an open device (64 ms at the card's 1000 reports/s).
// On a busy machine a wait can end late, and what came meanwhile is also
// queued: once a wait overslept by more than kLateMicros, waits are kept
// to kBusyGatherMicros for the next kBusyBlocks blocks, which leaves room
// for a reader woken that much later again.
#ifndef VORLAN_CLI_GATHER_PACE_HPP
#define VORLAN_CLI_GATHER_PACE_HPP

#include <algorithm>
#include <cstdint>

namespace vorlan::cli {

class GatherPace {
  public:
    static constexpr uint64_t kLongestGatherMicros = 40'000;
    // A call shorter than this found every report of its block queued.
    static constexpr uint64_t kFoundAllMicros = 200;
    // How far past the block's last report a wait is meant to end.
    static constexpr uint64_t kPastLastMicros = 200;
    // After this many calls in a row that found everything, the wait is
    // made kStepBackMicros shorter: about one report's time.
    static constexpr unsigned kFoundAllRun = 8;
    static constexpr uint64_t kStepBackMicros = 1'000;

    static constexpr uint64_t kLateMicros = 6'000;
    static constexpr uint64_t kBusyGatherMicros = 24'000;
    static constexpr unsigned kBusyBlocks = 50;

    // The wait before the next call.
    [[nodiscard]] constexpr uint64_t wait() const {
        return busyBlocks_ > 0 ? std::min(wait_, kBusyGatherMicros) : wait_;
    }

    // What the wait before the call took, asked and in fact.
    constexpr void waited(uint64_t askedMicros, uint64_t tookMicros) {
        if (tookMicros > askedMicros + kLateMicros) {
            busyBlocks_ = kBusyBlocks;
        }
    }

    // Steers the wait by the last call's own duration.
    constexpr void calledFor(uint64_t callMicros) {
        const uint64_t waitedMicros = wait();
        if (callMicros >= kFoundAllMicros) {
            wait_ = std::min(waitedMicros + callMicros + kPastLastMicros, kLongestGatherMicros);
            foundAllRun_ = 0;
        } else if (++foundAllRun_ >= kFoundAllRun) {
            wait_ = waitedMicros - std::min(waitedMicros, kStepBackMicros);
            foundAllRun_ = 0;
        }
        if (busyBlocks_ > 0) {
            --busyBlocks_;
        }
    }

  private:
    uint64_t wait_ = 0;
    unsigned foundAllRun_ = 0;
    unsigned busyBlocks_ = 0;
};

}  // namespace vorlan::cli

#endif
