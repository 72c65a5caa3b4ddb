#include "input/block_acquisition.hpp"

#include <array>

#include "device/read_report.hpp"
#include "device/slot_rules.hpp"
#include "input/fill_limit.hpp"
#include "input/frames.hpp"
#include "input/record_decoder.hpp"
#include "platform/trace.hpp"

namespace vorlan {

namespace {

constexpr int32_t kReadFailureLimit = 2;  // the third failure ends the call

constexpr int32_t BigEndian16(Report report, std::size_t at) {
    return (report[at] << 8) | report[at + 1];
}

// The header fields of an accepted frame; info[2] is the frame's byte or
// what its record kind puts in its place.
void StoreHeaderRecord(Report report, const RecordOutcome& record, const BlockHeader& header) {
    header.info[0] = report[frame::kResult];
    header.info[1] = report[frame::kInfo1];
    header.info[2] = record.info2.value_or(report[frame::kInfo2]);
    header.info[3] = report[frame::kInfo3];
    header.info[4] = report[frame::kKind];
    header.tailWords[0] = BigEndian16(report, frame::kTailWord0);
    header.tailWords[1] = BigEndian16(report, frame::kTailWord1);
    header.tailBytes[0] = report[frame::kTailByte0];
    header.tailBytes[1] = report[frame::kTailByte1];
}

// The header's size of the values array is the room the records need.
static_assert(VorlanDataValuesSize(0) == kKind38FillLimit + kMaxRecordValues - 1 &&
              VorlanDataValuesSize(~0U) == kMaxFillLimit + kMaxRecordValues - 1);

}  // namespace

int32_t AcquireBlock(uint16_t slot, int32_t* values, uint32_t count, const BlockHeader& header) {
    uint32_t fillLimit = FillLimitFromCount(count);
    // A record can start at any write index below the fill limit and write
    // up to 48 values; a kind-38 record can raise the limit to 32.
    const std::span<int32_t> out(values, VorlanDataValuesSize(count));

    int32_t readFailures = 0;
    uint32_t writeIndex = 0;
    int32_t result = -1;
    // Frames of kinds without values use up no position: a card that sends
    // them, with any other report now and then, would keep the call reading
    // for ever. The call counts them, and ends as if the fill limit had been
    // reached once they are as many as the fill limit in force; so it reads
    // fewer than twice the fill limit of reports.
    uint32_t framesWithoutValues = 0;
    std::array<uint8_t, kReportSize> buffer{};

    for (;;) {
        const int32_t received = ReadReport(slot, buffer);
        if (received == -1) {
            out[0] = 1;
            if (++readFailures > kReadFailureLimit) {
                OnReadFailures(slot);
                return VORLAN_READ_FAILURES;
            }
            continue;
        }

        const Report report(buffer);
        if (IsAcceptedFrame(report)) {
            const RecordOutcome record = DecodeRecord(report, out, writeIndex);
            StoreHeaderRecord(report, record, header);
            result = report[frame::kResult];
            fillLimit = record.fillLimit.value_or(fillLimit);
            if (record.valuesWritten == 0) {
                VORLAN_TRACE("slot %u: frame of kind %u carries no values", slot,
                             report[frame::kKind]);
            }
            writeIndex += record.valuesWritten;
            framesWithoutValues += record.valuesWritten == 0 ? 1 : 0;
        } else {
            if (IsMarkerReport(report)) {
                OnMarkerReport();
                header.tailBytes[0] = report[frame::kTailByte0];
                header.tailBytes[1] = 0;
            } else if (received > 0) {
                VORLAN_TRACE(
                    "slot %u: %d-byte report rejected: %s", slot, received,
                    HasAcquisitionHeader(report) ? "CRC does not match" : "no frame header");
            }
            ++writeIndex;
        }

        buffer.fill(0);
        if (writeIndex >= fillLimit || framesWithoutValues >= fillLimit) {
            return result;
        }
    }
}

}  // namespace vorlan
