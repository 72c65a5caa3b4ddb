// The gathering wait against a modelled card: reports due one a fixed time
// apart, a kernel queue, and a reader that waits as the pace says, calls
// for a block of a given number of reports and hands it on. What matters:
// the reader never falls behind (its queue stays short, also after a wait
// that overslept or a call held up), and a call waits for about one
// report, not for each of its block's.
#include "gather_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace vorlan::cli {
namespace {

struct ModelRun {
    uint64_t mostQueued = 0;  // reports queued at a call's start, at most
    uint64_t callsThatWaited = 0;
    uint64_t reportWakeups = 0;  // one per report a call had to wait for
};

// Reads `blocks` blocks of `reportsPerBlock` reports from a card that
// sends one every `reportMicros`. Each call takes `drainMicros` plus the
// wait for its last reports; the gathering wait of block `lateBlock`
// oversleeps by `lateMicros`, as on a loaded machine.
ModelRun runModel(uint64_t reportMicros, uint64_t reportsPerBlock, uint64_t blocks,
                  uint64_t lateBlock = 0, uint64_t lateMicros = 0, uint64_t heldUpMicros = 0) {
    constexpr uint64_t kDrainMicros = 60;
    GatherPace pace;
    ModelRun run;
    uint64_t now = 0;
    uint64_t taken = 0;  // reports read so far; report k is due at (k + 1) * reportMicros
    for (uint64_t block = 1; block <= blocks; ++block) {
        const uint64_t late = block == lateBlock ? lateMicros : 0;
        now += pace.wait() + late;
        pace.waited(pace.wait(), pace.wait() + late);
        const uint64_t arrived = now / reportMicros;
        run.mostQueued = std::max(run.mostQueued, arrived - std::min(arrived, taken));
        const uint64_t start = now;
        taken += reportsPerBlock;
        const uint64_t lastDue = taken * reportMicros;
        if (lastDue > now) {
            ++run.callsThatWaited;
            run.reportWakeups += (lastDue - now + reportMicros - 1) / reportMicros;
            now = lastDue;
        }
        // A call held up inside (the reader not run for a while) looks
        // like a call that waited for its reports.
        now += kDrainMicros + (block == lateBlock ? heldUpMicros : 0);
        pace.calledFor(now - start);
    }
    return run;
}

TEST(GatherPace, KeepsUpAndACallWaitsForAboutItsLastReport) {
    struct Case {
        const char* what;
        uint64_t reportMicros;
        uint64_t reportsPerBlock;
        uint64_t mostQueued;         // the kernel keeps 64
        double mostWakeupsPerBlock;  // the gathering wait's own one not counted
    };
    const Case cases[] = {
        {"1000 reports/s, 40 a block (count 960)", 1000, 40, 44, 1.1},
        {"1000 reports/s, 20 a block (count 480)", 1000, 20, 24, 1.1},
        {"1000 reports/s, 4 a block", 1000, 4, 8, 1.1},
        // Blocks longer than the longest wait: the call waits out the rest.
        {"1000 reports/s, 400 a block", 1000, 400, 41, 361},
        {"250 reports/s, 40 a block", 4000, 40, 11, 31},
        {"a report every 1.3 ms, 37 a block", 1300, 37, 32, 7.1},
    };
    for (const Case& c : cases) {
        const ModelRun run = runModel(c.reportMicros, c.reportsPerBlock, 5000);
        EXPECT_LE(run.mostQueued, c.mostQueued) << c.what;
        EXPECT_LE(static_cast<double>(run.reportWakeups) / 5000, c.mostWakeupsPerBlock) << c.what;
    }
}

TEST(GatherPace, AWaitThatOversleptIsMadeUpAtOnce) {
    // 20 ms late once: the queue holds what came meanwhile, and the next
    // calls take it without the reader falling further behind.
    const ModelRun run = runModel(1000, 40, 200, 100, 20'000);
    EXPECT_LE(run.mostQueued, 64U);
    const ModelRun steady = runModel(1000, 40, 5000, 100, 20'000);
    EXPECT_LE(steady.mostQueued, 64U);
    // The short waits after it (kBusyBlocks blocks of 24 wakeups) are
    // most of the wakeups of the whole run.
    EXPECT_LE(static_cast<double>(steady.reportWakeups) / 5000, 1.5);
}

TEST(GatherPace, ACallHeldUpDoesNotMakeTheReaderFallBehind) {
    // The held-up call makes the next wait too long; the calls after it
    // find their blocks whole and must shorten the wait before the queue
    // fills.
    for (const uint64_t reportsPerBlock : {20U, 40U}) {
        const ModelRun run = runModel(1000, reportsPerBlock, 2000, 100, 0, 15'000);
        EXPECT_LE(run.mostQueued, 64U) << reportsPerBlock << " reports a block";
    }
}

TEST(GatherPace, AfterAWaitThatOversleptWaitsStayShortForAWhile) {
    GatherPace pace;
    for (int block = 0; block < 20; ++block) {
        pace.calledFor(40'000);  // calls that waited for most of their block
    }
    ASSERT_GT(pace.wait(), GatherPace::kBusyGatherMicros);
    pace.waited(pace.wait(), pace.wait() + GatherPace::kLateMicros + 1);
    for (unsigned block = 0; block < GatherPace::kBusyBlocks; ++block) {
        ASSERT_LE(pace.wait(), GatherPace::kBusyGatherMicros) << "block " << block;
        pace.calledFor(20'000);  // the rest of the block, waited for
    }
    EXPECT_GT(pace.wait(), GatherPace::kBusyGatherMicros);
}

}  // namespace
}  // namespace vorlan::cli
