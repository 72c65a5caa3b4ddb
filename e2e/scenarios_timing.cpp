// The 1000 ms read time-out of each reading function, and the report that
// arrives after a time-out, collected by the next call. Starts and leaves
// with slot 0 open on card A and nothing queued.
#include "card_reports.hpp"
#include "library_calls.hpp"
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

}  // namespace

void RunTimingScenarios(Suite& suite, Rig& rig) {
    suite.Run("GetZunOnce time-out, late report read by ZunSencer",
              [&](Scenario& s) { RawReadTimesOut(s, rig); });
    suite.Run("ZunSencer time-out, late report read by GetZunOnce",
              [&](Scenario& s) { SensorReadTimesOut(s, rig); });
    suite.Run("GetZunData time-out uses one position",
              [&](Scenario& s) { BlockReadTimesOut(s, rig); });
}

}  // namespace e2e
