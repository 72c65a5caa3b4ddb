// Output reports as the card receives them (SetZunParam, SetZunOnce) and raw
// input reports as GetZunOnce hands them over.
#include <linux/uhid.h>

#include <algorithm>
#include <functional>

#include "card_reports.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte takes two digits, a space and the terminator, which fills byte[4] exactly; 0x02 0xFF
// becomes "02 ff" once the last space is cut.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char byte[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", b);
        text += byte;
    }
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

// Waits for the next output report and compares it whole.
void ExpectOutput(Scenario& s, vcard::VirtualCard& card, const Bytes& wanted,
                  std::string_view what) {
    const std::optional<vcard::OutputReport> output = card.WaitOutput(kReactionLimit);
    if (!output) {
        s.Fail(std::string(what) + ": the card received nothing");
        return;
    }
    // Comparing the whole text checks the length too: a missing or extra byte changes the string.
    s.ExpectEq(Hex(output->bytes), Hex(wanted), what);
    s.ExpectEq(int{output->type}, int{UHID_OUTPUT_REPORT}, std::string(what) + " report type");
}

// What happened before a parameter command, and the report ID it must carry.
struct ReportIdStep {
    // Completes the label "parameter report after ...", so that a failure names the step it
    // belongs to.
    const char* after;
    std::function<void(Scenario&, Rig&)> action;
    std::uint8_t reportId;
};

// Leaves parameter commands carrying ID 2. The reports go out while slot 0 is open, so they are
// queued before the call reads; a count of 0 over them must give -1.
void ReadMarker(Scenario& s, Rig& rig) {
    SendNow(rig.cardA, MarkerAndThreeOthers(0x77));
    s.ExpectEq(CallGetZunDataWithin(s, rig.cardA, 0, 0, kSmallBlockDeadline).result, -1,
               "GetZunData over the marker report");
}

// The wanted result is the result value built into the frame, and it is expected even from the
// frame with the bad CRC.
void ReadSensorFrame(Scenario& s, Rig& rig, const vcard::Report& frame, std::int32_t wanted) {
    SendNow(rig.cardA, {frame});
    s.ExpectEq(CallZunSencer().result, wanted, "ZunSencer result");
}

// Runs the steps in order on one library state: a marker report moves the ID to 2, a sensor frame
// with a good CRC moves it back to 0. The IDs expected are 0, 2, 2, 0, 2, 0, 2, so reordering the
// steps changes what each must carry.
void ParameterReportIds(Scenario& s, Rig& rig) {
    // One flipped bit spoils the CRC. This step follows a marker, so an ID still at 2 shows that
    // the frame did not switch it.
    vcard::Report rejected = SensorFrameReading100(0x31);
    rejected[14] ^= 0x01;
    const vcard::Report unlisted =
        vcard::Build(vcard::SensorFrame{.result = 0x32, .sensorKind = 7, .data = {}});
    // The report ID as loaded is the library group's (a process of its
    // own); here the steps start from a sensor frame, whatever came before.
    const std::vector<ReportIdStep> steps{
        {"a sensor frame first",
         [](Scenario& s, Rig& r) { ReadSensorFrame(s, r, SensorFrameReading100(0x2F), 0x2F); }, 0},
        {"a marker report", ReadMarker, 2},
        {"a sensor frame with a bad CRC",
         [&](Scenario& s, Rig& r) { ReadSensorFrame(s, r, rejected, 0x31); }, 2},
        {"a sensor frame",
         [](Scenario& s, Rig& r) { ReadSensorFrame(s, r, SensorFrameReading100(0x30), 0x30); }, 0},
        {"a marker report", ReadMarker, 2},
        {"a sensor frame of an unlisted sensor kind",
         [&](Scenario& s, Rig& r) { ReadSensorFrame(s, r, unlisted, 0x32); }, 0},
        {"a marker report", ReadMarker, 2},
    };
    std::string ids;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].action(s, rig);
        // Each step has its own code, 0xA0 to 0xA6, so a report left from an earlier step cannot
        // pass for this one.
        const auto code = static_cast<std::uint8_t>(0xA0 + i);
        Bytes data(14);
        for (std::size_t k = 0; k < data.size(); ++k) {
            // The sum may pass 255 and the cast wraps it: in step 3 the last byte is 0xF0 + 13 + 3
            // = 0x100, stored as 0.
            data[k] = static_cast<std::uint8_t>(k == 0 ? 0 : 0xF0 + k + i);  // a zero ends nothing
        }
        s.ExpectEq(SetZunParam(0, code, data.data()), int{code}, "SetZunParam result");
        // Layout of the 17 bytes: report ID, a byte that stays 0, the code, then the 14 data
        // bytes.
        Bytes wanted(3 + data.size());
        wanted[0] = steps[i].reportId;
        wanted[2] = code;
        std::copy(data.begin(), data.end(), wanted.begin() + 3);
        ExpectOutput(s, rig.cardA, wanted, std::string("parameter report after ") + steps[i].after);
        ids += std::to_string(steps[i].reportId);
    }
    s.Note("report IDs " + ids + ", 17 bytes each");
}

// After a marker report, when parameter commands carry ID 2: the raw
// report still carries ID 0.
void RawOutputAndReopen(Scenario& s, Rig& rig) {
    ReadMarker(s, rig);
    // The first byte is 0x02, the same as the ID parameter commands carry now, so the report must
    // show it as data behind a separate ID 0: 17 bytes for 16 given.
    const Bytes raw{0x02, 0xFF, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50,
                    0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0};
    s.ExpectEq(SetZunOnce(0, raw.data()), 1, "SetZunOnce");
    Bytes wanted{0};
    wanted.insert(wanted.end(), raw.begin(), raw.end());
    ExpectOutput(s, rig.cardA, wanted, "raw report");
    s.Expect(rig.cardA.WaitClosed(kReactionLimit), "SetZunOnce left the card open");

    // The next call searches anew after its pause, then reads what the card
    // sends once it is open again.
    const vcard::Report report = PatternReport(0x11, 0x00, 0x5D);
    // Must exist before the call: it reacts only to an open that comes after its construction, and
    // a report sent while the card is closed would be dropped.
    const SendOnOpen sendAfterOpen(rig.cardA, {report});
    const OnceCall once = CallGetZunOnce(0);
    s.ExpectEq(once.result, 0x5D, "GetZunOnce after SetZunOnce");
    s.ExpectValues(once.values, AsValues(report), "GetZunOnce values");
    ExpectPause(s, once.ms, "GetZunOnce after SetZunOnce");
    s.Note("next call paused and searched in " + Millis(once.ms));
}

void RawInputReports(Scenario& s, Rig& rig) {
    struct RawCase {
        const char* label;
        vcard::Report report;
    };
    // Byte 3 is 255 here and the result must be 255; a signed reading of it would give -1.
    vcard::Report allOnes{};
    allOnes.fill(0xFF);
    const RawCase cases[] = {
        {"first byte 0", PatternReport(3, 0x00, 0x99)},
        {"first byte 2", PatternReport(5, 0x02, 0x42)},
        {"all bytes 255", allOnes},
        {"byte 3 is 1", PatternReport(9, 0x01, 0x01)},
    };
    // Each report is read before the next is sent, so a result cannot belong to another case.
    for (const RawCase& c : cases) {
        SendNow(rig.cardA, {c.report});
        const OnceCall once = CallGetZunOnce(0);
        s.ExpectEq(once.result, int{c.report[3]}, std::string(c.label) + ": result");
        s.ExpectValues(once.values, AsValues(c.report), std::string(c.label) + ": values");
        ExpectPrompt(s, once.ms, c.label);
    }
    s.Note("4 reports, byte for byte");
}

}  // namespace

// The report ID outlives a scenario, so the first two each set it themselves and do not rely on
// their order.
void RunCommandScenarios(Suite& suite, Rig& rig) {
    suite.Run("SetZunParam report ID after marker and sensor frames",
              [&](Scenario& s) { ParameterReportIds(s, rig); });
    suite.Run("SetZunOnce raw report, then the next call searches anew",
              [&](Scenario& s) { RawOutputAndReopen(s, rig); });
    suite.Run("GetZunOnce bytes as the card sent them",
              [&](Scenario& s) { RawInputReports(s, rig); });
}

}  // namespace e2e
