// GetZunData on small blocks: every record kind, kinds without a layout,
// rejected reports, the marker report and the fill limit taken from the
// count. Starts and leaves with slot 0 open on card A.
#include <climits>

#include "card_reports.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

constexpr std::uint32_t kSmallCount = 32;  // fill limit 32

// One record kind: the payload the card sends and the values it decodes to.
struct RecordCase {
    std::string label;
    std::uint8_t kind;
    vcard::Payload payload;
    std::vector<std::int32_t> expected;
    std::int32_t info2;  // info[2] after the frame: the kind's own value, or byte 53
};

constexpr std::uint8_t kInfoByte2 = 0x52;

RecordCase Encoded(std::uint8_t kind, std::vector<std::int32_t> values, std::int32_t info2) {
    std::string name = "record kind ";
    name += std::to_string(kind);
    return {std::move(name), kind, vcard::EncodeRecord(kind, values), std::move(values), info2};
}

// A payload that starts with `bytes` and is zero behind them; the values
// behind `values` are zero too.
RecordCase FromBytes(std::uint8_t kind, const std::vector<std::uint8_t>& bytes,
                     std::vector<std::int32_t> values, std::int32_t info2) {
    vcard::Payload payload{};
    std::copy(bytes.begin(), bytes.end(), payload.begin());
    values.resize(vcard::ValuesPerRecord(kind), 0);
    std::string name = "record kind ";
    name += std::to_string(kind);
    name += " from bytes written by hand";
    return {std::move(name), kind, payload, std::move(values), info2};
}

std::vector<std::int32_t> Ramp(std::size_t n, std::vector<std::int32_t> head, int step, int mod) {
    for (std::size_t j = head.size(); j < n; ++j) {
        head.push_back(static_cast<std::int32_t>((j * step) % mod));
    }
    return head;
}

std::vector<RecordCase> RecordCases() {
    const std::vector<std::int32_t> bytes = Ramp(48, {0, 255, 128, 127, 1}, 37, 256);
    const std::vector<std::int32_t> twelveBit =
        Ramp(32, {0xABC, 0xDEF, 0, 4095, 4095, 0, 2048}, 131, 4096);
    std::vector<RecordCase> cases{
        Encoded(20, bytes, 2),
        Encoded(21, bytes, 8),
        Encoded(24,
                {-2, 65535, 256, 0, INT_MIN, 1, INT_MAX, 0x8000, 0x12345678, 0xABCD, -1, 2,
                 0x00800000, 0x0100, 7, 0xFF},
                8),
        Encoded(25, {-2, 256, INT_MIN, INT_MAX, 0x01020304, -0x01020304, 0, 1}, 2),
        Encoded(34, Ramp(24, {0, 1, 255, 256, 65535, 0x8000, 0x7FFF, 0xABCD}, 2731, 65536),
                kInfoByte2),
        Encoded(35,
                {8388607, -8388608, -1, 0, 1, 256, -256, 0x123456, -0x123456, 65536, -65536, 0x7F,
                 -0x80, 0x400000, -0x400000, 42},
                kInfoByte2),
        Encoded(36, twelveBit, kInfoByte2),
        Encoded(37, twelveBit, kInfoByte2),
        Encoded(38, {65280, 255, 0, 254, 256, 510, 65279, 1, 30000, 12345, 64770, 100}, kInfoByte2),
        Encoded(
            75,
            {-2, 256, INT_MIN, INT_MAX, 0, -1, 0x01020304, -0x01020304, 0x7F000000, 0x80, 65536, 1},
            kInfoByte2),
    };
    // Byte-level cases written out by hand, independent of the card's encoder.
    std::vector<std::uint8_t> base255{0x00, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0x02};
    base255.resize(24, 0x00);
    base255.resize(48, 0xEE);  // the second half of a kind-38 payload is not read
    const std::vector<RecordCase> byHand{
        FromBytes(35, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
                  {8388607, -8388608, -1}, kInfoByte2),
        FromBytes(75, {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x00}, {-2, 256}, kInfoByte2),
        FromBytes(24, {0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF},
                  {-2, 0x1234, 256, 65535}, 8),
        FromBytes(25, {0xFF, 0xFF, 0xFF, 0xFE, 0xAA, 0xBB, 0x00, 0x00, 0x01, 0x00, 0xCC, 0xDD},
                  {-2, 256}, 2),
        FromBytes(36, {0xAB, 0xCD, 0xEF}, {0xABC, 0xDEF}, kInfoByte2),
        FromBytes(37, {0xAB, 0xCD, 0xEF}, {0xABC, 0xDEF}, kInfoByte2),
        // The high byte counts 255: 00 FF and 01 00 both mean 255.
        FromBytes(38, base255, {255, 255, 65280, 255 * 254 + 2}, kInfoByte2),
    };
    cases.insert(cases.end(), byHand.begin(), byHand.end());
    return cases;
}

vcard::AcquisitionFrame FrameOf(const RecordCase& c, std::size_t i) {
    return {.kind = c.kind,
            .result = static_cast<std::uint8_t>(0xC0 + i),
            .payload = c.payload,
            .infoBytes = {static_cast<std::uint8_t>(0x31 + i), kInfoByte2, 0x73},
            .tailWords = {static_cast<std::uint16_t>(0x1234 + i), 0xFEDC},
            .tailBytes = {0x9A, static_cast<std::uint8_t>(0x40 + i)}};
}

// Header record, tail words and tail bytes as the frame's fields give them.
void ExpectHeaderOf(Scenario& s, const DataCall& call, const vcard::AcquisitionFrame& frame,
                    std::int32_t info2) {
    s.ExpectValues(call.info,
                   std::vector<std::int32_t>{frame.result, frame.infoBytes[0], info2,
                                             frame.infoBytes[2], frame.kind},
                   "info");
    s.ExpectValues(call.tailWords,
                   std::vector<std::int32_t>{frame.tailWords[0], frame.tailWords[1]}, "tailWords");
    s.ExpectValues(call.tailBytes,
                   std::vector<std::int32_t>{frame.tailBytes[0], frame.tailBytes[1]}, "tailBytes");
}

// Sends as many frames of the case as fill the limit 32 and checks every
// value of every frame, and that nothing behind them was written.
void DecodeRecordKind(Scenario& s, Rig& rig, const RecordCase& c) {
    const std::size_t perFrame = c.expected.size();
    const std::size_t frames = (kSmallCount + perFrame - 1) / perFrame;
    std::vector<vcard::Report> reports;
    for (std::size_t i = 0; i < frames; ++i) {
        reports.push_back(vcard::Build(FrameOf(c, i)));
    }
    SendNow(rig.cardA, reports);
    const DataCall call = CallGetZunDataWithin(s, rig.cardA, 0, kSmallCount, kSmallBlockDeadline);
    const vcard::AcquisitionFrame last = FrameOf(c, frames - 1);
    s.ExpectEq(call.result, int{last.result}, "result");
    for (std::size_t i = 0; i < frames; ++i) {
        s.ExpectValues(std::span(call.values).subspan(i * perFrame, perFrame), c.expected,
                       "frame " + std::to_string(i) + " values");
    }
    s.ExpectEq(call.values[frames * perFrame], kUntouched, "value behind the last record");
    ExpectHeaderOf(s, call, last, c.info2);
    ExpectPrompt(s, call.ms, "GetZunData");
    s.Note(std::to_string(frames) + " frame(s), " + std::to_string(frames * perFrame) + " values");
}

// A kind without a layout updates the header record and the result but uses
// no data position: the 32 reports behind it end the call.
void KindsWithoutLayout(Scenario& s, Rig& rig) {
    const std::uint8_t kinds[] = {0, 19, 22, 23, 26, 33, 39, 74, 76, 255};
    for (const std::uint8_t kind : kinds) {
        const RecordCase c{"", kind, vcard::Payload{}, {}, kInfoByte2};
        const vcard::AcquisitionFrame frame = FrameOf(c, kind % 16);
        std::vector<vcard::Report> reports{vcard::Build(frame)};
        for (const vcard::Report& other : OtherReports(kSmallCount)) {
            reports.push_back(other);
        }
        SendNow(rig.cardA, reports);
        const DataCall call =
            CallGetZunDataWithin(s, rig.cardA, 0, kSmallCount, kSmallBlockDeadline);
        const std::string label = "kind " + std::to_string(kind);
        s.ExpectEq(call.result, int{frame.result}, label + " result");
        s.ExpectEq(call.values[0], kUntouched, label + " values[0]");
        ExpectHeaderOf(s, call, frame, kInfoByte2);
    }
    s.Note("10 kinds, no value written");
}

// Each rejected report uses one position, so the good frame lands at 3.
void RejectedReports(Scenario& s, Rig& rig) {
    const RecordCase c = Encoded(20, Ramp(48, {}, 5, 256), 2);
    const vcard::AcquisitionFrame good = FrameOf(c, 0);
    const vcard::Report swapped = vcard::WithSwappedCrc(good);
    SendNow(rig.cardA, {swapped, vcard::WithFlippedCrcBit(good, 11), vcard::OtherReport(1),
                        vcard::Build(good)});
    const DataCall call = CallGetZunDataWithin(s, rig.cardA, 0, 0, kSmallBlockDeadline);
    s.ExpectEq(call.result, int{good.result}, "result");
    s.ExpectValues(std::span(call.values).first(3), std::vector<std::int32_t>(3, kUntouched),
                   "positions of the rejected reports");
    s.ExpectValues(std::span(call.values).subspan(3, 48), c.expected, "good frame values");
    s.ExpectEq(call.values[51], kUntouched, "value behind the good frame");
    ExpectHeaderOf(s, call, good, 2);
    s.Note("swapped CRC, flipped CRC bit, sensor frame: one position each");
}

void MarkerReport(Scenario& s, Rig& rig) {
    SendNow(rig.cardA, MarkerAndThreeOthers(0xE7));
    const DataCall call = CallGetZunDataWithin(s, rig.cardA, 0, 0, kSmallBlockDeadline);
    s.ExpectEq(call.result, -1, "result");
    s.ExpectValues(call.tailBytes, std::vector<std::int32_t>{0xE7, 0}, "tailBytes");
    s.ExpectValues(call.info, std::vector<std::int32_t>(5, kUntouched), "info");
    s.ExpectValues(call.tailWords, std::vector<std::int32_t>(2, kUntouched), "tailWords");
    s.ExpectValues(std::span(call.values).first(48), std::vector<std::int32_t>(48, kUntouched),
                   "values");
}

// count -> fill limit. The call must consume exactly that many reports that
// are no frame: the probe frame behind them is left for GetZunOnce.
void FillLimitFromCount(Scenario& s, Rig& rig) {
    const std::pair<std::uint32_t, std::size_t> cases[] = {
        {0, 4}, {31, 4}, {32, 32}, {63, 32}, {64, 64}, {0x200000, 4}, {0x200040, 64}};
    const vcard::Report probe = vcard::SequencedFrame(20, 0x77);
    std::string seen;
    for (const auto& [count, limit] : cases) {
        std::vector<vcard::Report> reports = OtherReports(limit);
        reports.push_back(probe);
        bool fed = false;
        std::jthread feeder([&] { fed = SendPaced(rig.cardA, reports); });
        const DataCall call = CallGetZunDataWithin(s, rig.cardA, 0, count, kSmallBlockDeadline);
        const std::string label = "count " + std::to_string(count);
        s.ExpectEq(call.result, -1, label + " result");
        s.ExpectEq(call.values[0], kUntouched, label + " values[0]");
        feeder.join();
        s.Expect(fed, label + ": the card could not send every report");
        const OnceCall next = CallGetZunOnce(0);
        s.ExpectValues(next.values, AsValues(probe), label + ": the report after the limit");
        seen += ' ';
        seen += std::to_string(count);
        seen += "->";
        seen += std::to_string(limit);
    }
    s.Note("count->limit" + seen);
}

}  // namespace

void RunRecordScenarios(Suite& suite, Rig& rig) {
    for (const RecordCase& c : RecordCases()) {
        suite.Run("GetZunData " + c.label, [&](Scenario& s) { DecodeRecordKind(s, rig, c); });
    }
    suite.Run("GetZunData kinds without a layout",
              [&](Scenario& s) { KindsWithoutLayout(s, rig); });
    suite.Run("GetZunData rejected reports", [&](Scenario& s) { RejectedReports(s, rig); });
    suite.Run("GetZunData marker report", [&](Scenario& s) { MarkerReport(s, rig); });
    suite.Run("GetZunData fill limit from count", [&](Scenario& s) { FillLimitFromCount(s, rig); });
}

}  // namespace e2e
