// DecodeRecord: every record kind on its edge values, as one table of
// cases; the kinds the table names are the kinds that decode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame_builders.hpp"
#include "input/record_decoder.hpp"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

// Fills the output arrays before decoding. No case expects this value, so an element the decoder
// left alone can be told from one it set to 0.
constexpr int32_t kUntouched = -12345;
// Above zero, so that a decoder writing from the start of the array would overwrite the three
// elements in front and fail the test.
constexpr uint32_t kWriteIndex = 3;

using Payload = std::array<uint8_t, 48>;

// Takes at most 48 bytes, since the copy does not check the payload's size.
Payload Leading(std::initializer_list<uint8_t> bytes) {
    Payload p{};
    std::copy(bytes.begin(), bytes.end(), p.begin());
    return p;
}

// Byte j holds j: the byte kinds give back their payload.
Payload Counting() {
    Payload p{};
    for (std::size_t j = 0; j < p.size(); ++j) {
        p[j] = static_cast<uint8_t>(j);
    }
    return p;
}

// Kind 25 takes bytes 0 to 3 of each six-byte group; `noise` fills the
// two bytes it skips.
Payload Kind25Groups(uint8_t noise) {
    Payload p{};
    for (std::size_t g = 0; g < 8; ++g) {
        // Byte 3 is the lowest of the group's 32-bit value, high byte first, so group g decodes to
        // g + 1. For g = 2, byte 15 is set to 3 and the value is 3.
        p[6 * g + 3] = static_cast<uint8_t>(g + 1);
        p[6 * g + 4] = noise;
        p[6 * g + 5] = noise;
    }
    return p;
}

// Both ends are included: Ascending(0, 47) gives 48 values.
std::vector<int32_t> Ascending(int32_t from, int32_t to) {
    std::vector<int32_t> values;
    for (int32_t v = from; v <= to; ++v) {
        values.push_back(v);
    }
    return values;
}

// One row describes a payload and everything its decoding should report. A row may list fewer
// values than the record writes; the test fills up the rest with zeros.
struct RecordCase {
    const char* what;
    uint8_t kind;
    Payload payload;
    uint32_t valuesWritten;
    // The values from the write index on; the rest of the record's values
    // are 0 (the payload is 0 behind the bytes given).
    std::vector<int32_t> leading;
    // Empty when the record leaves info[2] as it is.
    std::optional<uint8_t> info2;            // what replaces info[2]
    std::optional<uint32_t> fillLimit = {};  // the fill limit the record sets
};

// Multi-byte values have their high byte first. The rows pick bytes where a wrong width or sign
// shows: FF FF FF FE is -2 as signed 32 bits, 80 00 00 is -8388608 as signed 24 bits, and AB CD EF
// splits into 0xABC and 0xDEF. Kind 38 weighs the high byte with 255, so FF FF gives 255 * 255 +
// 255 = 65280 and not 65535. A new kind needs a row here, because the last test expects every kind
// without one to write nothing.
const RecordCase kRecordCases[] = {
    {"kind 20 bytes", 20, Counting(), 48, Ascending(0, 47), 2},
    {"kind 21 bytes", 21, Counting(), 48, Ascending(0, 47), 8},
    {"kind 24 32-bit and 16-bit pairs",
     24,
     Leading({0xFF, 0xFF, 0xFF, 0xFE, 0xAB, 0xCD, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF}),
     16,
     {-2, 0xABCD, 256, 65535},
     8},
    {"kind 25 first four bytes of each group", 25, Kind25Groups(0), 8, Ascending(1, 8), 2},
    {"kind 25 skips the last two bytes of each group", 25, Kind25Groups(0xEE), 8, Ascending(1, 8),
     2},
    {"kind 34 16-bit values", 34, Leading({0x12, 0x34, 0xFF, 0xFF}), 24, {0x1234, 65535}, {}},
    {"kind 35 signed 24-bit values",
     35,
     Leading({0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}),
     16,
     {(1 << 23) - 1, -(1 << 23), -1, 256},
     {}},
    {"kind 36 12-bit pairs",
     36,
     Leading({0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF}),
     32,
     {0xABC, 0xDEF, 4095, 4095},
     {}},
    {"kind 37 12-bit pairs as kind 36",
     37,
     Leading({0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF}),
     32,
     {0xABC, 0xDEF, 4095, 4095},
     {}},
    {"kind 38 high byte counts 255, sets the fill limit",
     38,
     Leading({0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}),
     12,
     {255, 255, 255 * 255 + 255},
     {},
     32},
    {"kind 75 32-bit values taken as signed",
     75,
     Leading({0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x00}),
     12,
     {-2, 256},
     {}},
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.what;
}

std::array<uint8_t, 64> FrameOf(uint8_t kind, const Payload& payload) {
    FrameFields f;
    f.kind = kind;
    f.payload = payload;
    // No row expects 53, so a decoder that passed on the frame's own byte instead of the kind's
    // value would be caught.
    f.info2 = 53;
    const Bytes frame = AcquisitionFrame(f);
    std::array<uint8_t, 64> bytes{};
    std::copy(frame.begin(), frame.end(), bytes.begin());
    return bytes;
}

class RecordKindTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordKindTest, WritesItsValuesFromTheWriteIndexAndSaysWhatElseItDid) {
    const RecordCase& c = GetParam();
    // Room for the longest record, 48 values, with 8 guard elements behind it.
    std::vector<int32_t> values(kWriteIndex + 48 + 8, kUntouched);
    const RecordOutcome outcome = DecodeRecord(FrameOf(c.kind, c.payload), values, kWriteIndex);

    // This check has to stop the test on failure: the ranges below are built from the count, and a
    // wrong one could reach past the end of the array.
    ASSERT_EQ(outcome.valuesWritten, c.valuesWritten);
    std::vector<int32_t> expected = c.leading;
    expected.resize(c.valuesWritten, 0);
    const auto first = values.begin() + kWriteIndex;
    EXPECT_THAT(std::vector<int32_t>(first, first + c.valuesWritten), ElementsAreArray(expected));
    // Nothing before the write index, nothing behind the record.
    EXPECT_THAT(std::vector<int32_t>(values.begin(), first), Each(kUntouched));
    EXPECT_THAT(std::vector<int32_t>(first + c.valuesWritten, values.end()), Each(kUntouched));
    EXPECT_EQ(outcome.info2, c.info2);
    EXPECT_EQ(outcome.fillLimit, c.fillLimit);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordKindTest, ::testing::ValuesIn(kRecordCases));

TEST(RecordDecoder, AtTheLastPositionsOfTheArray) {
    // A record of 48 values starting where the caller's array has exactly
    // 48 elements left.
    const uint32_t writeIndex = 81919;
    // The array ends exactly where the record does, at index 81966, so the last payload byte, 47,
    // must land in the last element.
    std::vector<int32_t> values(writeIndex + 48, kUntouched);
    const RecordOutcome outcome = DecodeRecord(FrameOf(20, Counting()), values, writeIndex);
    EXPECT_EQ(outcome.valuesWritten, 48U);
    EXPECT_EQ(values[writeIndex], 0);
    EXPECT_EQ(values.back(), 47);
    EXPECT_EQ(values[writeIndex - 1], kUntouched);
}

TEST(RecordDecoder, KindsOutsideTheTableWriteNothing) {
    std::set<int> decoded;
    for (const RecordCase& c : kRecordCases) {
        // Kind 25 has two rows, and the set keeps it once.
        decoded.insert(c.kind);
    }
    Payload payload;
    payload.fill(0x5A);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int kind = 0; kind < 256; ++kind) {
        if (decoded.contains(kind)) {
            continue;
        }
        std::vector<int32_t> values(kWriteIndex + 48 + 8, kUntouched);
        const RecordOutcome outcome =
            DecodeRecord(FrameOf(static_cast<uint8_t>(kind), payload), values, kWriteIndex);
        EXPECT_EQ(outcome.valuesWritten, 0U) << "kind " << kind;
        EXPECT_EQ(outcome.info2, std::nullopt) << "kind " << kind;
        EXPECT_EQ(outcome.fillLimit, std::nullopt) << "kind " << kind;
        EXPECT_THAT(values, Each(kUntouched)) << "kind " << kind;
    }
}

}  // namespace
}  // namespace vorlan::test
