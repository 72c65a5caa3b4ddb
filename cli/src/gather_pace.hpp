// When a reader asks for its card's next block.
//
// A call that reads a block as its reports come wakes the reader once per
// report: a thousand times a second per card, which for sixteen cards is
// most of a core spent going to sleep and waking up. Waiting first lets the
// kernel queue the block's reports, and a call made just after the block's
// last report came takes them all without waiting once: one wakeup a block.
//
// So the pace learns when each block ends. A call that had to wait ended
// when its block's last report came (give or take the time the reader took
// to wake): that is a sample of the card's timeline. Two samples some
// blocks apart give the time a block takes; the block after a sample ends
// that much later, and so on. The next call is made kMarginMicros after its
// block is expected to end, and finds its block queued.
//
// What a call that found everything queued takes is learnt too, as the
// quickest of the last calls: tens of microseconds on a machine of its own,
// a millisecond under software emulation. A call only a little longer than
// that waited for no report.
//
// A call that finds everything queued tells nothing of when its block
// ended, so one call in kProbeEvery is made kProbeLeadMicros early: it
// waits for its last report or two and is a sample again. While the
// block's time is learnt over few blocks, probes come more often. A probe
// that also found everything queued means the expected ends are late (a
// block's time learnt from a call that was held up, say), by how much it
// cannot tell: the calls after it go at once, taking what is queued, until
// one has to wait for its last report and is a sample again.
//
// A call made after its block's expected end that seems to have waited
// is no sample: on a slow machine a call that found its block whole can
// take that long too, and believing it would make every call later than the
// last until the queue overflows. The next call is a probe instead, which
// tells.
//
// A sample is the latest a block can have ended, never earlier (a call
// cannot return before its last report came). One earlier than expected
// is taken as it is; one later moves the expected ends a quarter of the way,
// as it may come from a call held up inside (a busy machine) rather than
// from the card. For the same reason a block's time grows by at most a
// sixteenth a sample (one too short only makes calls wait, which brings
// probes), and the first one learnt is bounded by the first call's own
// time, which started with nothing queued. A sample far later than
// expected, or a call far longer than a block, means the card's timeline
// broke (it was silent a while): the next two calls learn it anew.
//
// Expected ends are times on the clock, not waits from the last call, so a
// wait that overslept does not push the next call later: what came
// meanwhile is queued, and the next wait is that much shorter.
//
// The kernel keeps 64 reports of an open device (64 ms at the card's 1000
// reports/s); a wait never exceeds kLongestGatherMicros. Once a wait
// overslept, or a call ended later than expected, by more than kLateMicros,
// waits are kept to kBusyGatherMicros for the next kBusyBlocks blocks,
// leaving room for a reader woken that much later again. Blocks longer
// than the longest wait are read partly as their reports come.
#ifndef VORLAN_CLI_GATHER_PACE_HPP
#define VORLAN_CLI_GATHER_PACE_HPP

#include <cstdint>

namespace vorlan::cli {

class GatherPace {
  public:
    static constexpr uint64_t kLongestGatherMicros = 48'000;
    static constexpr uint64_t kBusyGatherMicros = 24'000;
    static constexpr uint64_t kLateMicros = 6'000;
    static constexpr unsigned kBusyBlocks = 50;
    // A call shorter than this, beyond what a call that found its block
    // queued takes, waited for no report.
    static constexpr uint64_t kFoundAllMicros = 1000;
    // Calls over which the quickest is taken as what a call with its block
    // queued takes; and the most that can be, on any machine.
    static constexpr unsigned kQueuedCallWindow = 64;
    static constexpr uint64_t kSlowestQueuedCallMicros = 4'000;
    // How long after its block's expected end a call is made.
    static constexpr uint64_t kMarginMicros = 1'000;
    static constexpr unsigned kProbeEvery = 64;
    static constexpr uint64_t kProbeLeadMicros = 2'000;
    // A call that took this much longer than a block found its card's
    // timeline broken (a card silent for a while): it is learnt anew.
    static constexpr uint64_t kBreakMicros = 10'000;

    // How long to wait, from `nowMicros`, before the next call.
    [[nodiscard]] uint64_t waitBefore(uint64_t nowMicros) const;

    // What the wait before the call took, asked and in fact.
    void waited(uint64_t askedMicros, uint64_t tookMicros);

    // A call for a block made at `startMicros` returned at `endMicros`.
    void called(uint64_t startMicros, uint64_t endMicros);

    // The time a block takes, as learnt so far; 0 before two samples.
    [[nodiscard]] uint64_t blockMicros() const { return blockMicros_; }

  private:
    [[nodiscard]] uint64_t expectedEnd(uint64_t block) const;
    [[nodiscard]] bool probing() const;
    [[nodiscard]] uint64_t queuedCallMicros() const;
    [[nodiscard]] bool brokeTimeline(uint64_t block, uint64_t endMicros, uint64_t callMicros) const;
    void noteQueuedCall(uint64_t callMicros);
    void relearn();
    void sample(uint64_t block, uint64_t endMicros, uint64_t callMicros);

    uint64_t calls_ = 0;  // the block the next call reads, counted from 0
    bool anchored_ = false;
    uint64_t anchorBlock_ = 0;  // the first sample of the timeline
    uint64_t anchorMicros_ = 0;
    uint64_t anchorCallMicros_ = 0;  // how long the anchor's call took
    uint64_t endBlock_ = 0;          // the block whose end endMicros_ expects
    uint64_t endMicros_ = 0;
    uint64_t blockMicros_ = 0;
    unsigned sinceSample_ = 0;  // calls since the last sample
    bool probeNext_ = false;    // a call after its block's end seemed to wait
    bool catchingUp_ = false;   // a probe found its block whole
    // The quickest call of this window of calls and of the one before.
    uint64_t quickestNow_ = kSlowestQueuedCallMicros;
    uint64_t quickestBefore_ = kSlowestQueuedCallMicros;
    unsigned windowCalls_ = 0;
    unsigned busyBlocks_ = 0;
};

}  // namespace vorlan::cli

#endif
