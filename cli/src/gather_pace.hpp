// How long a reader lets its card's reports gather before it asks for the
// next block.
//
// A call that reads a block as its reports come wakes the reader once per
// report: a thousand times a second per card, which for sixteen cards is
// most of a core spent going to sleep and waking up. Waiting first lets
// the kernel queue the block's reports, which the call then takes without
// waiting. The wait is steered by the call itself, which is meant to wait
// for about its last report (kCallWaitMicros):
// - a call that waited longer makes the next wait that much longer, by at
//   most kMostStepUpMicros a block: a call that took long because the
//   reader was held up inside it (a busy machine) left reports queued, and
//   a wait made longer at once would add to them;
// - a call that found every report queued cannot tell how late it came,
//   and a reader that comes late every time falls behind its card: the
//   next wait is an eighth shorter, and at least one report's time.
// So every call tells where its block ends, and a wait made too long (by
// a call that was held up, say) is undone within a block or two.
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
    // What a call is meant to wait for: about its last report.
    static constexpr uint64_t kCallWaitMicros = 1'000;
    // A call shorter than this found every report of its block queued.
    static constexpr uint64_t kFoundAllMicros = 300;
    // The least a wait is made shorter after such a call: a report's time.
    static constexpr uint64_t kStepBackMicros = 1'000;
    static constexpr uint64_t kMostStepUpMicros = 4'000;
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
            const uint64_t more = std::min(
                callMicros > kCallWaitMicros ? callMicros - kCallWaitMicros : 0, kMostStepUpMicros);
            const uint64_t less = callMicros < kCallWaitMicros ? kCallWaitMicros - callMicros : 0;
            wait_ = std::min(waitedMicros + more - std::min(waitedMicros + more, less),
                             kLongestGatherMicros);
        } else {
            wait_ =
                waitedMicros - std::min(waitedMicros, std::max(kStepBackMicros, waitedMicros / 8));
        }
        if (busyBlocks_ > 0) {
            --busyBlocks_;
        }
    }

  private:
    uint64_t wait_ = 0;
    unsigned busyBlocks_ = 0;
};

}  // namespace vorlan::cli

#endif
