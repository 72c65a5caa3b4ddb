// The card unplugged in the middle of a GetZunData block, then plugged in
// again and found by the calls after it.
#include <future>

#include "block_stream.hpp"
#include "card_frames.hpp"
#include "library_calls.hpp"
#include "paced_sender.hpp"
#include "scenarios.hpp"
#include "stopwatch.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

constexpr std::uint64_t kFramesBeforeUnplug = 300;

void UnplugDuringBlock(Scenario& s, Rig& rig) {
    vcard::VirtualCard& card = rig.cardA;
    std::future<DataCall> call =
        std::async(std::launch::async, [] { return CallGetZunData(0, 81920); });
    vcard::PacedSender frames(card, 1000, [](std::uint64_t n) -> std::optional<vcard::Report> {
        return vcard::SequencedFrame(20, static_cast<std::uint32_t>(n));
    });
    while (frames.Sent() < kFramesBeforeUnplug && !frames.CardRefused()) {
        std::this_thread::sleep_for(1ms);
    }
    const Stopwatch sinceUnplug;
    card.Unplug();
    if (call.wait_for(5000ms) != std::future_status::ready) {
        throw std::runtime_error("GetZunData did not return after the unplug");
    }
    const DataCall data = call.get();
    const double ms = sinceUnplug.Ms();
    frames.Stop();

    s.ExpectEq(data.result, 255, "GetZunData result after the unplug");
    s.ExpectEq(data.values[0], 1, "failure mark in values[0]");
    ExpectPrompt(s, ms, "GetZunData after the unplug");
    // values[0] holds the failure mark, so the first frame is checked from 1.
    const std::uint32_t arrived = FramesInOrder(data.values, 20, 81920 / 48 + 1, 1);
    s.Expect(arrived >= kFramesBeforeUnplug / 2 && arrived <= frames.Sent(),
             "only " + std::to_string(arrived) + " frames arrived in order before the unplug");
    s.ExpectEq(data.values[static_cast<std::size_t>(arrived) * 48], kUntouched,
               "value behind the last frame");
    s.ExpectEq(data.tailWords[1], static_cast<std::int32_t>(arrived - 1),
               "tail word of the last frame");
    s.Note(std::to_string(arrived) + " frames arrived, the call ended " + Millis(ms) +
           " after the unplug");
}

// The library still holds the old node open, so the card comes back on a
// new node: the first call fails on the old path without a pause, the next
// pauses, searches and reads.
void PlugInAgain(Scenario& s, Rig& rig) {
    vcard::VirtualCard& card = rig.cardA;
    // The card goes while its slot is open: three failed reads end a block
    // and leave the slot found, the old node still open.
    card.Unplug();
    s.ExpectEq(CallGetZunData(0, 0).result, 255, "GetZunData on the unplugged card");
    card.PlugIn();
    const vcard::Report frame = vcard::SequencedFrame(36, 0x0C0C);
    const SendOnOpen sendAfterOpen(card, {frame});

    const DataCall first = CallGetZunDataWithin(s, card, 0, 32, kSmallBlockDeadline);
    s.ExpectEq(first.result, -258, "first GetZunData after plugging in");
    ExpectPrompt(s, first.ms, "first GetZunData after plugging in");
    s.ExpectEq(first.values[0], kUntouched, "values[0] of the failed call");

    const DataCall second = CallGetZunDataWithin(s, card, 0, 32, kSmallBlockDeadline + 3000ms);
    s.ExpectEq(second.result, int{frame[3]}, "second GetZunData after plugging in");
    s.ExpectValues(std::span(second.values).first(32), vcard::SequenceValues(36, 0x0C0C), "values");
    ExpectPause(s, second.ms, "second GetZunData after plugging in");
    s.Note("back as " + card.HidrawNode() + "; -258 in " + Millis(first.ms) +
           ", then found and read in " + Millis(second.ms));
}

}  // namespace

void RunUnplugScenarios(Suite& suite, Rig& rig) {
    suite.Run("card unplugged during GetZunData", [&](Scenario& s) { UnplugDuringBlock(s, rig); });
    suite.Run("card plugged in again, found by the next calls",
              [&](Scenario& s) { PlugInAgain(s, rig); });
}

}  // namespace e2e
