/*
 * Runs one GetZunData call on a second thread while the card streams numbered frames to it, then
 * judges the block by what the call left in its arrays. The frames are generated again for the
 * comparison, so a lost, repeated or displaced frame shows as the first mismatch. A call that does
 * not end in time is cut short by unplugging the card.
 */
#include "block_stream.hpp"

#include <future>

#include "card_frames.hpp"
#include "paced_sender.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

}  // namespace

// Stops at the first wrong value, so frames after a loss do not count even if they are intact.
// `values` must hold at least `limit` whole frames, as the index is not checked.
std::uint32_t FramesInOrder(const std::vector<std::int32_t>& values, std::uint8_t kind,
                            std::uint32_t limit, std::size_t firstChecked) {
    const std::size_t perFrame = vcard::ValuesPerRecord(kind);
    std::uint32_t frames = 0;
    for (; frames < limit; ++frames) {
        const std::vector<std::int32_t> wanted = vcard::SequenceValues(kind, frames);
        const std::size_t at = frames * perFrame;
        // `firstChecked` skips values in frame 0 only.
        for (std::size_t j = frames == 0 ? firstChecked : 0; j < perFrame; ++j) {
            if (values[at + j] != wanted[j]) {
                return frames;
            }
        }
    }
    return frames;
}

BlockRun StreamBlock(vcard::VirtualCard& card, std::uint16_t slot, std::uint8_t kind,
                     std::uint32_t count, double reportsPerSecond) {
    BlockRun run;
    const std::size_t perFrame = vcard::ValuesPerRecord(kind);
    // Rounds up to whole frames: a limit of 100 positions at 30 values per frame gives 129 / 30 =
    // 4.
    run.framesNeeded =
        static_cast<std::uint32_t>((VorlanFillLimit(count) + perFrame - 1) / perFrame);

    // The lambda refers to this function's parameters, which is sound because the call is always
    // waited for before the return.
    std::future<DataCall> call =
        std::async(std::launch::async, [&] { return CallGetZunData(slot, count); });
    {
        vcard::PacedSender frames(
            card, reportsPerSecond, [&](std::uint64_t n) -> std::optional<vcard::Report> {
                if (n >= run.framesNeeded) {
                    return std::nullopt;
                }
                return vcard::SequencedFrame(kind, static_cast<std::uint32_t>(n));
            });
        // Four times the ideal sending time plus 5 s: 1000 frames at 1000 per second get 9000 ms.
        const auto budget = std::chrono::milliseconds(
            static_cast<std::int64_t>(4000.0 * run.framesNeeded / reportsPerSecond) + 5000);
        frames.WaitFinished(budget);
        run.sendRate = frames.AchievedRate();
    }
    // A lost frame leaves the call short of positions, and it would go on
    // reading for up to a second per missing position. Unplugging makes its
    // reads fail, which ends it at once.
    if (call.wait_for(1500ms) != std::future_status::ready) {
        run.aborted = true;
        card.Unplug();
        call.wait();
        card.PlugIn();
    }
    run.call = call.get();
    // A failed read marks values[0], so an aborted run is counted from 1.
    run.framesAccounted =
        FramesInOrder(run.call.values, kind, run.framesNeeded, run.aborted ? 1 : 0);
    // The position after the last frame must still hold the prefill, or the call took more than it
    // needed. The last frame's number comes back in pieces: 70000 gives result 112 (low byte),
    // tailWords 1 and 4464 (high and low 16 bits).
    const std::uint32_t last = run.framesNeeded - 1;
    run.complete = !run.aborted && run.framesAccounted == run.framesNeeded &&
                   run.call.values[run.framesNeeded * perFrame] == kUntouched &&
                   run.call.result == static_cast<std::int32_t>(last & 0xFF) &&
                   run.call.tailWords[0] == static_cast<std::int32_t>(last >> 16) &&
                   run.call.tailWords[1] == static_cast<std::int32_t>(last & 0xFFFF);
    return run;
}

}  // namespace e2e
