// GetZunData: collects a block of values, one report after another, until
// the fill limit is used up.
#include <algorithm>
#include <array>
#include <span>

#include "device/result_codes.hpp"
#include "device/slot_table.hpp"
#include "input/fill_limit.hpp"
#include "input/frames.hpp"
#include "input/read_report.hpp"
#include "input/record_decoder.hpp"
#include "vorlan.h"

namespace vorlan {

namespace {

constexpr int32_t kTooManyReadFailures = 255;
constexpr int32_t kReadFailureLimit = 2;  // the third failure ends the call

constexpr int32_t BigEndian16(Report report, std::size_t at) {
    return (report[at] << 8) | report[at + 1];
}

void StoreHeaderRecord(Report report, std::span<int32_t, 5> info, std::span<int32_t, 2> tailWords,
                       std::span<int32_t, 2> tailBytes) {
    info[0] = report[frame::kResult];
    info[1] = report[frame::kInfo1];
    info[2] = report[frame::kInfo2];
    info[3] = report[frame::kInfo3];
    info[4] = report[frame::kKind];
    tailWords[0] = BigEndian16(report, frame::kTailWord0);
    tailWords[1] = BigEndian16(report, frame::kTailWord1);
    tailBytes[0] = report[frame::kTailByte0];
    tailBytes[1] = report[frame::kTailByte1];
}

}  // namespace

}  // namespace vorlan

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL GetZunData(uint16_t slot, int32_t* values, uint32_t count,
                                                     int32_t* info, int32_t* tailWords,
                                                     int32_t* tailBytes) {
    slot = ClampSlot(slot);
    ProcessState& state = State();
    if (state.states[slot] != SLOT_OPEN && OpenZunDevice(slot) < 0) {
        return kResultNoCard;
    }

    uint32_t fillLimit = FillLimitFromCount(count);
    // A record can start at any write index below the fill limit and write
    // up to 48 values; a kind-38 record can raise the limit to 32.
    const std::span<int32_t> out(values,
                                 std::max(fillLimit, kKind38FillLimit) + kMaxRecordValues - 1);
    const std::span<int32_t, 5> header(info, 5);
    const std::span<int32_t, 2> words(tailWords, 2);
    const std::span<int32_t, 2> bytes(tailBytes, 2);

    state.readFailures = 0;
    uint32_t writeIndex = 0;
    int32_t result = -1;
    // A card that sends nothing but frames of kinds without values would
    // keep the call reading for ever: such a run ends the call once it is
    // as long as the fill limit.
    uint32_t valuelessRun = 0;
    std::array<uint8_t, kReportSize> buffer{};

    for (;;) {
        if (ReadReport(slot, buffer) == -1) {
            out[0] = 1;
            if (++state.readFailures > kReadFailureLimit) {
                state.states[slot] = SLOT_FOUND;
                return kTooManyReadFailures;
            }
            continue;
        }

        const Report report(buffer);
        if (IsAcceptedFrame(report)) {
            state.states[slot] = SLOT_OPEN;
            StoreHeaderRecord(report, header, words, bytes);
            result = report[frame::kResult];
            const uint32_t advance =
                DecodeRecord(report[frame::kKind], report, out, writeIndex, header, fillLimit);
            writeIndex += advance;
            valuelessRun = advance == 0 ? valuelessRun + 1 : 0;
        } else {
            if (IsMarkerReport(report)) {
                state.reportVariant = kMarkerKind;
                bytes[0] = report[frame::kTailByte0];
                bytes[1] = 0;
            }
            ++writeIndex;
            valuelessRun = 0;
        }

        buffer.fill(0);
        if (writeIndex >= fillLimit || valuelessRun >= fillLimit) {
            return result;
        }
    }
}
