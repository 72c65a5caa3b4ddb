// Large GetZunData blocks: the full 81920 positions at one report per
// millisecond, and the highest steady rate at which such a block arrives
// whole. Starts and leaves with slot 0 open on card A and nothing queued.
#include <algorithm>
#include <cstdio>

#include "block_stream.hpp"
#include "scenarios.hpp"

namespace e2e {
namespace {

std::string RunFigures(const BlockRun& run) {
    char text[160];
    std::snprintf(text, sizeof text, "%u of %u frames in order, %.2f s, card sent %.0f reports/s",
                  run.framesAccounted, run.framesNeeded, run.call.ms / 1000, run.sendRate);
    return text;
}

// Kind 75: twelve 32-bit values a frame, 6827 frames for 81920 positions.
void FullBlock(Scenario& s, Rig& rig) {
    const BlockRun run = StreamBlock(rig.cardA, 0, 75, 81920, 1000);
    s.Expect(run.complete, "frames were lost, reordered or decoded wrongly");
    s.ExpectEq(run.framesAccounted, run.framesNeeded, "frames in order");
    s.Note(RunFigures(run));
    if (run.aborted) {
        ResetLibrary();
    }
}

// Kind 20 blocks (1707 frames each) at rising rates. On an emulated machine
// the card itself may not reach the rate asked for, so the figure is the
// rate it actually sent at in the fastest block that arrived whole.
void Throughput(Scenario& s, Rig& rig) {
    const double rates[] = {1000, 2000, 4000, 8000};
    double fastestWhole = 0;
    bool wholeAt1000 = false;
    for (const double rate : rates) {
        const BlockRun run = StreamBlock(rig.cardA, 0, 20, 0xFFFFFFFF, rate);
        char label[32];
        std::snprintf(label, sizeof label, "%.0f/s asked: ", rate);
        s.Note(label + std::string(run.complete ? "whole, " : "LOST, ") + RunFigures(run));
        if (run.aborted) {
            ResetLibrary();
        }
        if (!run.complete) {
            break;
        }
        wholeAt1000 = wholeAt1000 || rate == 1000;
        fastestWhole = std::max(fastestWhole, run.sendRate);
    }
    s.Expect(wholeAt1000, "a block at 1000 reports/s lost frames");
    char figure[96];
    std::snprintf(figure, sizeof figure, "highest lossless rate %.0f reports/s", fastestWhole);
    s.Note(figure);
}

}  // namespace

void RunBlockScenarios(Suite& suite, Rig& rig) {
    suite.Run("GetZunData block of 81920 at 1000 reports/s",
              [&](Scenario& s) { FullBlock(s, rig); });
    suite.Run("GetZunData throughput", [&](Scenario& s) { Throughput(s, rig); });
}

}  // namespace e2e
