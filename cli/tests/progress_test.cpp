// The progress line: from the start, with the run's time (from the first
// block in hand, so the search for the cards is not in it), values, rate
// and the time left when it is known.
#include "progress.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vorlan::cli {
namespace {

TEST(Progress, LineSaysWhatIsKnownAtEachMoment) {
    struct Case {
        bool started;
        // runningMicros counts from the first block.
        uint64_t values, blocks, runningMicros;
        ProgressGoal goal;
        const char* line;
        // Defaulted so that only the last case has to set it.
        bool stopping = false;
    };
    // Time left comes from the goal's seconds or its blocks: 5 of 20 blocks in 1 s leave 15 at 5 a
    // second, hence 3.0 s. A run past its goal, 4 s of 3, shows 0.0 and not a negative time.
    // Before any value has arrived no rate is shown, and 50,000 µs rounds up to 0.1 s.
    const Case cases[] = {
        {false, 0, 0, 0, {}, "waiting for the first block... 1.5 s"},
        {true, 0, 0, 50'000, {}, "0.1 s, 0 values"},
        {true, 1'234'567, 10, 1'000'000, {}, "1.0 s, 1,234,567 values, 1,234,567 values/s"},
        {true,
         24'000,
         5,
         1'000'000,
         {3.0, std::nullopt},
         "1.0 s, 24,000 values, 24,000 values/s, 2.0 s left"},
        {true,
         24'000,
         5,
         4'000'000,
         {3.0, std::nullopt},
         "4.0 s, 24,000 values, 6,000 values/s, 0.0 s left"},
        {true,
         24'000,
         5,
         2'000'000,
         {2.0, std::nullopt},
         "2.0 s, 24,000 values, 12,000 values/s, 0.0 s left"},
        {true,
         24'000,
         5,
         1'000'000,
         {std::nullopt, 20},
         "1.0 s, 24,000 values, 24,000 values/s, block 5/20, 3.0 s left"},
        {true,
         24'000,
         5,
         1'000'000,
         {},
         "1.0 s, 24,000 values, 24,000 values/s; stopping after the block in progress (Ctrl-C "
         "again stops at once)",
         true},
    };
    for (const Case& c : cases) {
        AcquisitionStatus status;
        status.started = c.started;
        // A start other than zero makes a line that used the current time instead of the time
        // since the start come out wrong.
        status.startMicros = 1'000'000;
        status.values = c.values;
        status.blocks = c.blocks;
        status.stopping = c.stopping;
        // The first argument is the 1.5 s shown while waiting; once started, the line uses the
        // third argument less startMicros.
        EXPECT_EQ(progressLine(1'500'000, status, 1'000'000 + c.runningMicros, c.goal), c.line);
    }
}

TEST(Progress, NotWantedWhenQuietOrStderrIsNoTerminal) {
    EXPECT_FALSE(progressWanted(true, 1));
    // Run by hand in a terminal, stderr may be one, so the second check is made only when it is
    // not.
    if (isatty(STDERR_FILENO) == 0) {
        EXPECT_FALSE(progressWanted(false, 1));
    }
}

}  // namespace
}  // namespace vorlan::cli
