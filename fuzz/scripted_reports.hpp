// The input reports a fuzz script queues on a simulated card: any bytes of
// any length, and the shapes the library looks for (sealed acquisition and
// sensor frames, frames packed from values, marker reports, frames with a
// broken CRC) so that the decoding paths are reached without the fuzzer
// guessing a CRC. Frames are built by the card-side encoder (vcard), which
// shares no code with the library: its own layouts and its own CRC.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "card_frames.hpp"
#include "card_records.hpp"
#include "fuzz_input.hpp"
#include "hid_sim.hpp"
#include "record_layouts.hpp"

namespace vorlan::fuzz {

// The record kinds the card defines, and two it does not: a frame's kind
// byte picks one of these most of the time, so the fuzzer need not find them.
inline constexpr auto kScriptedKinds = [] {
    std::array<uint8_t, vcard::kRecordKinds.size() + 2> kinds{};
    std::copy(vcard::kRecordKinds.begin(), vcard::kRecordKinds.end(), kinds.begin());
    kinds[vcard::kRecordKinds.size()] = 22;
    kinds[vcard::kRecordKinds.size() + 1] = 76;
    return kinds;
}();

inline uint8_t RecordKind(uint8_t b) {
    return b < 0xC0 ? kScriptedKinds[b % kScriptedKinds.size()] : b;
}

// Fills bytes `from` to `to` of `report` with up to `count` script bytes
// and the rest with a pattern that depends on `seed`.
inline void Fill(std::span<uint8_t> report, std::size_t from, FuzzInput& in, std::size_t count,
                 uint8_t seed) {
    for (std::size_t i = from; i < report.size(); ++i) {
        report[i] =
            i - from < count ? in.Byte() : static_cast<uint8_t>(std::size_t{seed} * 31 + i * 7);
    }
}

inline sim::Bytes AsBytes(const vcard::Report& report) {
    return {report.begin(), report.end()};
}

// The fields of an acquisition frame behind its kind: bytes 3 to 61 as
// the script gives them (as many as its next byte says), the rest pattern.
inline vcard::AcquisitionFrame ScriptedFrameFields(uint8_t kind, FuzzInput& in) {
    std::array<uint8_t, vcard::kReportSize> bytes{};
    const uint8_t given = in.Byte();
    Fill(std::span(bytes).first(62), 3, in, given % 60, given);
    vcard::AcquisitionFrame frame{.kind = kind, .result = bytes[3]};
    std::copy_n(bytes.begin() + 4, frame.payload.size(), frame.payload.begin());
    std::copy_n(bytes.begin() + 52, frame.infoBytes.size(), frame.infoBytes.begin());
    frame.tailWords = {static_cast<uint16_t>((bytes[55] << 8) | bytes[56]),
                       static_cast<uint16_t>((bytes[57] << 8) | bytes[58])};
    frame.tailBytes = {bytes[59], bytes[60]};
    frame.spare = bytes[61];
    return frame;
}

// A sealed acquisition frame whose payload is any bytes.
inline sim::Bytes AcquisitionFrame(FuzzInput& in) {
    const uint8_t kind = RecordKind(in.Byte());
    return AsBytes(vcard::Build(ScriptedFrameFields(kind, in)));
}

// A sealed acquisition frame of a kind the card defines, its payload
// packed by the card from values the script gives; `frame` and `values`
// receive what the card meant to send.
inline sim::Bytes EncodedFrame(FuzzInput& in, vcard::AcquisitionFrame& frame,
                               std::vector<int32_t>& values) {
    const uint8_t kind = vcard::kRecordKinds[in.Byte() % vcard::kRecordKinds.size()];
    frame = ScriptedFrameFields(kind, in);
    values = ScriptedValues(kind, in);
    frame.payload = vcard::EncodeRecord(kind, values);
    return AsBytes(vcard::Build(frame));
}

// A sealed sensor frame behind a lead byte, padded to a whole report.
inline sim::Bytes SensorFrame(FuzzInput& in) {
    vcard::SensorFrame frame{.lead = in.Byte()};
    const uint8_t sensorKind = in.Byte();
    frame.sensorKind = sensorKind < 0xF0 ? static_cast<uint8_t>(sensorKind % 6) : sensorKind;
    frame.result = in.Byte();
    for (uint8_t& b : frame.data) {
        b = in.Byte();
    }
    vcard::Report report = vcard::Build(frame);
    Fill(report, 16, in, 0, frame.result);
    return AsBytes(report);
}

inline sim::Bytes MarkerReport(FuzzInput& in) {
    const uint8_t lead = in.Byte();
    // A leading 0 would be taken for a report ID and dropped, moving the
    // header to byte 0; such a card sends report ID 2 in front.
    vcard::Report report = vcard::MarkerReport(lead == 0 ? 2 : lead, in.Byte());
    return AsBytes(report);
}

// A sealed frame with one bit of its CRC bytes flipped.
inline sim::Bytes BrokenFrame(FuzzInput& in) {
    const uint8_t kind = RecordKind(in.Byte());
    const vcard::AcquisitionFrame frame = ScriptedFrameFields(kind, in);
    return AsBytes(vcard::WithFlippedCrcBit(frame, in.Byte() % 16));
}

// Any 0 to 255 bytes, as the script gives them.
inline sim::Bytes RawReport(FuzzInput& in) {
    sim::Bytes report(in.Byte());
    Fill(report, 0, in, report.size(), static_cast<uint8_t>(report.size()));
    return report;
}

// A frame packed from values that a script queued, to compare with what
// GetZunData hands back.
struct SentFrame {
    vcard::AcquisitionFrame frame;
    std::vector<int32_t> values;
};

// One report of the shape the first byte's low three bits choose. Its high
// bits then reshape it as hidapi may deliver it: bit 7 puts a report-ID 0 in
// front (the simulator drops it again, hidapi's contract), bit 6 a non-zero
// report ID that stays, bit 5 cuts it to a length the next byte gives. A
// frame packed from values is added to `sent` when it arrives whole.
inline sim::Bytes ScriptedReport(FuzzInput& in, std::vector<SentFrame>& sent) {
    const uint8_t shape = in.Byte();
    sim::Bytes report;
    SentFrame encoded;
    switch (shape & 7u) {
        case 0:
        case 1:
            report = AcquisitionFrame(in);
            break;
        case 2:
            report = SensorFrame(in);
            break;
        case 3:
            report = MarkerReport(in);
            break;
        case 4:
            report = BrokenFrame(in);
            break;
        case 7:
            report = EncodedFrame(in, encoded.frame, encoded.values);
            break;
        default:
            report = RawReport(in);
            break;
    }
    bool whole = true;
    if ((shape & 0x20u) != 0) {
        const std::size_t cut = std::min<std::size_t>(report.size(), in.Byte());
        whole = cut == report.size();
        report.resize(cut);
    }
    if ((shape & 0x40u) != 0) {
        report.insert(report.begin(), 2);
        whole = false;
    } else if ((shape & 0x80u) != 0) {
        report.insert(report.begin(), 0);
    }
    if ((shape & 7u) == 7 && whole) {
        sent.push_back(std::move(encoded));
    }
    return report;
}

}  // namespace vorlan::fuzz
