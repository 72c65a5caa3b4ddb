// The tool's table of record kinds against the library's own decoder: a
// frame of every kind number, decoded by the library, writes as many values
// as the table says, sets the fill limit where the table says, and can
// give VORLAN_VALUE_UNWRITTEN as a value only where the table says its
// values are 32 bits wide.
#include "record_kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "input/frames.hpp"
#include "input/record_decoder.hpp"

namespace vorlan::cli {
namespace {

// The library's decoding of a frame of kind whose payload is zero but for
// one byte of 0x80 at offset: the top bit of whatever value starts there.
struct Decoded {
    RecordOutcome outcome;
    bool unwrittenAmongValues = false;
};

Decoded decode(uint8_t kind, std::size_t offset) {
    std::array<uint8_t, kReportSize> frame{};
    frame[0] = kHeader0;
    frame[1] = kHeader1;
    frame[frame::kKind] = kind;
    frame[frame::kPayload + offset] = 0x80;
    std::vector<int32_t> values(kMaxRecordValues, 0);
    Decoded decoded;
    decoded.outcome = DecodeRecord(Report(frame), values, 0);
    decoded.unwrittenAmongValues =
        std::find(values.begin(), values.end(), VORLAN_VALUE_UNWRITTEN) != values.end();
    return decoded;
}

TEST(RecordKinds, TheTableIsWhatTheLibraryDecodes) {
    for (int kind = 0; kind < 256; ++kind) {
        const auto number = static_cast<uint8_t>(kind);
        bool canBeUnwritten = false;
        Decoded first;
        for (std::size_t offset = 0; offset < frame::kInfo1 - frame::kPayload; ++offset) {
            const Decoded decoded = decode(number, offset);
            if (offset == 0) {
                first = decoded;
            }
            canBeUnwritten = canBeUnwritten || decoded.unwrittenAmongValues;
        }
        EXPECT_EQ(first.outcome.valuesWritten, valuesPerReport(kind)) << "kind " << kind;
        EXPECT_EQ(first.outcome.fillLimit.has_value(), setsFillLimit(kind)) << "kind " << kind;
        if (first.outcome.fillLimit) {
            EXPECT_EQ(*first.outcome.fillLimit, VORLAN_KIND38_FILL_LIMIT);
        }
        EXPECT_EQ(canBeUnwritten, has32BitValues(kind)) << "kind " << kind;
        EXPECT_EQ(findRecordKind(kind).has_value(), first.outcome.valuesWritten != 0)
            << "kind " << kind;
    }
}

TEST(RecordKinds, TheKindsWith32BitValuesAsTheHelpNamesThem) {
    EXPECT_EQ(kindsWith32BitValuesText(), "24, 25 and 75");
}

}  // namespace
}  // namespace vorlan::cli
