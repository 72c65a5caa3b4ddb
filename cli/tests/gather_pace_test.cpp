// The pace against a modelled card: reports due one a fixed time apart, some
// of them rejected (a bad CRC), a kernel queue, and a reader that waits as
// the pace says, wakes a little late, calls for a block of a given number
// of good reports and hands it on. What matters: the reader never falls
// behind (its queue stays short, also after a wait that overslept or a call
// held up), and most calls wait for no report at all.
#include "gather_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace vorlan::cli {
namespace {

struct ModelCard {
    uint64_t reportMicros = 1000;
    uint64_t reportsPerBlock = 40;  // good reports a block takes
    uint64_t rejectedEvery = 0;     // report k is rejected when (k + 1) % this == 0
    // What a call takes beyond its waits: a few tens of µs on a machine of
    // its own, a millisecond or so under software emulation.
    uint64_t drainMicros = 60;
    uint64_t drainJitterMicros = 0;  // and up to this much more, at random
};

struct Upset {
    uint64_t block = 0;  // before this block's call
    uint64_t oversleepMicros = 0;
    uint64_t heldUpMicros = 0;  // inside this block's call
    // The card sends nothing for a while from this time on.
    uint64_t silentFromMicros = 0;
    uint64_t silentMicros = 0;
};

struct ModelRun {
    uint64_t mostQueued = 0;     // reports queued at a call's start, at most
    uint64_t reportWakeups = 0;  // one per report a call had to wait for
    uint64_t blocks = 0;
    [[nodiscard]] double wakeupsPerBlock() const {
        return static_cast<double>(reportWakeups) / static_cast<double>(blocks);
    }
};

ModelRun runModel(const ModelCard& card, uint64_t blocks, const Upset& upset = {}) {
    std::mt19937 random(7);
    // A sleeping reader wakes 20 to 200 µs after the time asked.
    std::uniform_int_distribution<uint64_t> wakeLate(20, 200);
    std::uniform_int_distribution<uint64_t> drainJitter(0, card.drainJitterMicros);
    GatherPace pace;
    ModelRun run{.blocks = blocks};
    uint64_t now = 0;
    uint64_t next = 0;  // the next report to read; report k is due at (k + 1) * reportMicros
    for (uint64_t block = 1; block <= blocks; ++block) {
        const uint64_t wait = pace.waitBefore(now);
        const uint64_t late = wakeLate(random) + (block == upset.block ? upset.oversleepMicros : 0);
        if (wait > 0) {
            now += wait + late;
            pace.waited(wait, wait + late);
        }
        const uint64_t arrived = now / card.reportMicros;
        run.mostQueued = std::max(run.mostQueued, arrived - std::min(arrived, next));
        const uint64_t start = now;
        for (uint64_t good = 0; good < card.reportsPerBlock; ++next) {
            const uint64_t due = (next + 1) * card.reportMicros;
            if (due >= upset.silentFromMicros &&
                due < upset.silentFromMicros + upset.silentMicros) {
                continue;
            }
            if (due > now) {
                ++run.reportWakeups;
                now = due + wakeLate(random);
            }
            if (card.rejectedEvery == 0 || (next + 1) % card.rejectedEvery != 0) {
                ++good;
            }
        }
        // A call held up inside (the reader not run for a while) looks
        // like a call that waited for its reports.
        now += card.drainMicros + drainJitter(random) +
               (block == upset.block ? upset.heldUpMicros : 0);
        pace.called(start, now);
    }
    return run;
}

TEST(GatherPace, KeepsUpAndMostCallsWaitForNoReport) {
    struct Case {
        const char* what;
        ModelCard card;
        uint64_t mostQueued;  // the kernel keeps 64
        double mostWakeupsPerBlock;
    };
    const Case cases[] = {
        {"1000 reports/s, 40 a block (count 960)", {1000, 40, 0}, 44, 0.1},
        {"the same, one report in 10 rejected", {1000, 40, 10}, 49, 0.1},
        {"1000 reports/s, 20 a block (count 480)", {1000, 20, 0}, 24, 0.1},
        {"1000 reports/s, 4 a block", {1000, 4, 0}, 8, 0.1},
        // Blocks longer than the longest wait: the call waits out the rest.
        {"1000 reports/s, 400 a block", {1000, 400, 0}, 50, 353},
        {"250 reports/s, 40 a block", {4000, 40, 0}, 13, 29},
        {"a report every 1.3 ms, 37 a block", {1300, 37, 0}, 39, 0.1},
        // A slow machine: every call takes far longer than reading what is
        // queued would on its own, even with its block all there.
        {"250 reports/s, 2 a block, calls of 0.4 to 1.2 ms", {4000, 2, 0, 400, 800}, 4, 0.1},
        {"1000 reports/s, 40 a block, calls of 0.4 to 1.2 ms", {1000, 40, 0, 400, 800}, 44, 0.1},
    };
    for (const Case& c : cases) {
        const ModelRun run = runModel(c.card, 5000);
        EXPECT_LE(run.mostQueued, c.mostQueued) << c.what;
        EXPECT_LE(run.wakeupsPerBlock(), c.mostWakeupsPerBlock) << c.what;
    }
}

TEST(GatherPace, AWaitThatOversleptIsMadeUpAtOnce) {
    // 20 ms late once: the queue holds what came meanwhile, and the next
    // calls take it without the reader falling further behind.
    const ModelRun run = runModel({1000, 40, 0}, 5000, {.block = 100, .oversleepMicros = 20'000});
    EXPECT_LE(run.mostQueued, 64U);
    // The short waits after it (kBusyBlocks blocks waiting for about 16
    // reports each) are most of the wakeups of the whole run.
    EXPECT_LE(run.wakeupsPerBlock(), 0.3);
}

TEST(GatherPace, ACallHeldUpDoesNotMakeTheReaderFallBehind) {
    // The held-up call looks like a block that ended late; the calls after
    // it must not drift later with it until the queue fills.
    // Early on (block 2 or 3), while the block's time is learnt from two or
    // three calls, the held-up call makes that time too long as well.
    // On a slow machine as well, where every call is long.
    for (const uint64_t drainJitterMicros : {0U, 800U}) {
        for (const uint64_t reportsPerBlock : {20U, 40U}) {
            for (const uint64_t block : {2U, 3U, 5U, 100U}) {
                const ModelCard card{1000, reportsPerBlock, 0, drainJitterMicros == 0 ? 60U : 400U,
                                     drainJitterMicros};
                const ModelRun run = runModel(card, 2000, {.block = block, .heldUpMicros = 15'000});
                EXPECT_LE(run.mostQueued, 64U)
                    << reportsPerBlock << " reports a block, held up in block " << block
                    << ", calls jittering by " << drainJitterMicros << " µs";
            }
        }
    }
}

TEST(GatherPace, ACardSilentForAWhileIsFollowedAgainAfterward) {
    // 5 s without reports, starting in the middle of a report's time: the
    // blocks after it end at other times than before.
    const ModelRun run =
        runModel({1000, 40, 0}, 2000, {.silentFromMicros = 20'000'500, .silentMicros = 5'000'000});
    EXPECT_LE(run.mostQueued, 44U);
    // Learning anew costs two blocks read as their reports come (and the
    // silence itself) and the probes that come often while the block's time
    // is learnt over few blocks; the other blocks wait for hardly any report.
    EXPECT_LE(run.wakeupsPerBlock(), 0.25);
}

TEST(GatherPace, AfterAWaitThatOversleptWaitsStayShortForAWhile) {
    GatherPace pace;
    uint64_t now = 0;
    for (int block = 0; block < 20; ++block) {
        now += pace.waitBefore(now);
        const uint64_t start = now;
        now += 40'000 - now % 40'000;  // blocks end every 40 ms
        pace.called(start, now);
    }
    ASSERT_EQ(pace.blockMicros(), 40'000U);
    pace.waited(30'000, 30'000 + GatherPace::kLateMicros + 1);
    for (unsigned block = 0; block < GatherPace::kBusyBlocks; ++block) {
        const uint64_t wait = pace.waitBefore(now);
        ASSERT_LE(wait, GatherPace::kBusyGatherMicros) << "block " << block;
        now += wait;
        const uint64_t start = now;
        now += 40'000 - now % 40'000;  // the rest of the block, waited for
        pace.called(start, now);
    }
    EXPECT_GT(pace.waitBefore(now), GatherPace::kBusyGatherMicros);
}

}  // namespace
}  // namespace vorlan::cli
