// The 1000 ms read time-out of each reading function, and the report that
// arrives after a time-out, collected by the next call. Starts and leaves
// with slot 0 open on card A and nothing queued.
#include <future>
#include <stdexcept>

#include "card_reports.hpp"
#include "library_calls.hpp"
#include "paced_sender.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"

namespace e2e {
namespace {

void RawReadTimesOut(Scenario& s, Rig& rig) {
    const OnceCall silent = CallGetZunOnce(0);
    s.ExpectEq(silent.result, 0, "GetZunOnce without a report");
    s.ExpectValues(silent.values, std::vector<std::int32_t>(64, 0), "values after the time-out");
    ExpectReadTimeout(s, silent.ms, "GetZunOnce without a report");

    // The late report goes to the next read, here from another function.
    SendNow(rig.cardA, {SensorFrameReading100(0x42)});
    const SensorCall late = CallZunSencer();
    s.ExpectEq(late.result, 0x42, "ZunSencer on the late report");
    s.ExpectEq(late.values[0], 100, "reading of the late report");
    ExpectPrompt(s, late.ms, "ZunSencer on the late report");
    s.Note("time-out " + Millis(silent.ms) + ", late report read in " + Millis(late.ms));
}

void SensorReadTimesOut(Scenario& s, Rig& rig) {
    const SensorCall silent = CallZunSencer();
    s.ExpectEq(silent.result, 0, "ZunSencer without a report");
    s.ExpectEq(silent.values[0], kUntouched, "values[0] after the time-out");
    s.ExpectEq(int{silent.name[0]}, int{kUntouchedByte}, "name after the time-out");
    ExpectReadTimeout(s, silent.ms, "ZunSencer without a report");

    const vcard::Report late = PatternReport(0x21, 0x00, 0x6E);
    SendNow(rig.cardA, {late});
    const OnceCall next = CallGetZunOnce(0);
    s.ExpectValues(next.values, AsValues(late), "GetZunOnce on the late report");
    ExpectPrompt(s, next.ms, "GetZunOnce on the late report");
    s.Note("time-out " + Millis(silent.ms));
}

// Three reports that are no frame use three of the four positions; the
// fourth is a time-out.
void BlockReadTimesOut(Scenario& s, Rig& rig) {
    SendNow(rig.cardA, OtherReports(3));
    const DataCall call = CallGetZunDataWithin(s, rig.cardA, 0, 0, kSmallBlockDeadline);
    s.ExpectEq(call.result, -1, "GetZunData result");
    s.ExpectEq(call.values[0], kUntouched, "values[0]");
    ExpectReadTimeout(s, call.ms, "GetZunData with one time-out");
    s.Note("three reports and one time-out in " + Millis(call.ms));
}

// Two kind-36 frames (32 values each) with the card silent for 1.3 s between
// them: the read in the silence times out once and uses position 32, so the
// second frame lands at 33.
void CardGoesSilentInBlock(Scenario& s, Rig& rig) {
    const vcard::Report frames[] = {vcard::SequencedFrame(36, 0), vcard::SequencedFrame(36, 1)};
    std::future<DataCall> call =
        std::async(std::launch::async, [&] { return CallGetZunData(0, 64); });
    vcard::PacedSender sender(rig.cardA, 2, [&](std::uint64_t n) -> std::optional<vcard::Report> {
        return n < 2 ? std::optional(frames[n]) : std::nullopt;
    });
    while (sender.Sent() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    sender.Pause();
    std::this_thread::sleep_for(1300ms);
    sender.Resume();
    if (call.wait_for(kSmallBlockDeadline) != std::future_status::ready) {
        throw std::runtime_error("GetZunData did not end after the second frame");
    }
    const DataCall data = call.get();
    s.ExpectEq(data.result, 1, "result, the number of the second frame");
    s.ExpectValues(std::span(data.values).first(32), vcard::SequenceValues(36, 0), "first frame");
    s.ExpectEq(data.values[32], kUntouched, "position of the time-out");
    s.ExpectValues(std::span(data.values).subspan(33, 32), vcard::SequenceValues(36, 1),
                   "second frame");
    s.Expect(data.ms >= 1300 && data.ms < 1300 + kTimeoutLatenessMs,
             "GetZunData took " + Millis(data.ms) + ", want the 1.3 s silence");
    s.Note("silent 1.3 s, call " + Millis(data.ms));
}

}  // namespace

void RunTimingScenarios(Suite& suite, Rig& rig) {
    suite.Run("GetZunOnce time-out, late report read by ZunSencer",
              [&](Scenario& s) { RawReadTimesOut(s, rig); });
    suite.Run("ZunSencer time-out, late report read by GetZunOnce",
              [&](Scenario& s) { SensorReadTimesOut(s, rig); });
    suite.Run("GetZunData time-out uses one position",
              [&](Scenario& s) { BlockReadTimesOut(s, rig); });
    suite.Run("GetZunData over a card that goes silent mid-block",
              [&](Scenario& s) { CardGoesSilentInBlock(s, rig); });
}

}  // namespace e2e
