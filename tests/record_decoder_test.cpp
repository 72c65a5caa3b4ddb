// DecodeRecord: every record kind on its edge values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_builders.hpp"
#include "input/fill_limit.hpp"
#include "input/record_decoder.hpp"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

constexpr int32_t kUntouched = -12345;

struct Decoded {
    std::vector<int32_t> values;  // the values written from the write index
    uint32_t advance;
    int32_t info2;
    uint32_t fillLimit;
    std::vector<int32_t> all;
};

Decoded Decode(uint8_t kind, const std::array<uint8_t, 48>& payload, uint32_t writeIndex = 3,
               uint32_t fillLimit = 4096) {
    FrameFields f;
    f.kind = kind;
    f.payload = payload;
    const Bytes frame = AcquisitionFrame(f);
    std::array<uint8_t, 64> bytes{};
    std::copy(frame.begin(), frame.end(), bytes.begin());

    std::vector<int32_t> values(writeIndex + 48 + 8, kUntouched);
    std::array<int32_t, 5> info{0, 0, 53, 0, 0};
    const uint32_t advance = DecodeRecord(kind, bytes, values, writeIndex, info, fillLimit);
    return {
        std::vector<int32_t>(values.begin() + writeIndex, values.begin() + writeIndex + advance),
        advance, info[2], fillLimit, values};
}

std::array<uint8_t, 48> Payload(std::initializer_list<uint8_t> leading) {
    std::array<uint8_t, 48> p{};
    std::copy(leading.begin(), leading.end(), p.begin());
    return p;
}

TEST(RecordDecoder, ByteKindsGiveTheirInfoOverride) {
    std::array<uint8_t, 48> payload{};
    std::vector<int32_t> expected;
    for (int j = 0; j < 48; ++j) {
        payload[j] = static_cast<uint8_t>(j);
        expected.push_back(j);
    }
    for (auto [kind, info2] : {std::pair{20, 2}, std::pair{21, 8}}) {
        const Decoded d = Decode(static_cast<uint8_t>(kind), payload);
        EXPECT_EQ(d.advance, 48U);
        EXPECT_THAT(d.values, ElementsAreArray(expected));
        EXPECT_EQ(d.info2, info2);
        EXPECT_EQ(d.fillLimit, 4096U);
    }
}

TEST(RecordDecoder, SignedTwentyFourBitValues) {
    const Decoded d = Decode(
        35, Payload({0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}));
    EXPECT_EQ(d.advance, 16U);
    EXPECT_EQ(d.values[0], (1 << 23) - 1);
    EXPECT_EQ(d.values[1], -(1 << 23));
    EXPECT_EQ(d.values[2], -1);
    EXPECT_EQ(d.values[3], 256);
    EXPECT_EQ(d.info2, 53);
}

TEST(RecordDecoder, ThirtyTwoBitValuesTakeTheirBitsAsSigned) {
    const Decoded k75 = Decode(75, Payload({0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(k75.advance, 12U);
    EXPECT_EQ(k75.values[0], -2);
    EXPECT_EQ(k75.values[1], 256);
    EXPECT_EQ(k75.info2, 53);

    // Kind 24: a 32-bit and a 16-bit value from each six-byte group.
    const Decoded k24 = Decode(
        24, Payload({0xFF, 0xFF, 0xFF, 0xFE, 0xAB, 0xCD, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(k24.advance, 16U);
    EXPECT_THAT(std::vector<int32_t>(k24.values.begin(), k24.values.begin() + 4),
                ElementsAreArray({-2, 0xABCD, 256, 65535}));
    EXPECT_EQ(k24.info2, 8);
}

TEST(RecordDecoder, Kind25SkipsTheLastTwoBytesOfEachGroup) {
    std::array<uint8_t, 48> payload{};
    for (int g = 0; g < 8; ++g) {
        payload[6 * g + 3] = static_cast<uint8_t>(g + 1);
    }
    const Decoded plain = Decode(25, payload);
    for (int g = 0; g < 8; ++g) {
        payload[6 * g + 4] = 0xEE;
        payload[6 * g + 5] = 0xDD;
    }
    const Decoded noisy = Decode(25, payload);
    EXPECT_EQ(plain.advance, 8U);
    EXPECT_THAT(plain.values, ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(noisy.values, plain.values);
    EXPECT_EQ(plain.info2, 2);
}

TEST(RecordDecoder, SixteenBitValues) {
    const Decoded d = Decode(34, Payload({0x12, 0x34, 0xFF, 0xFF}));
    EXPECT_EQ(d.advance, 24U);
    EXPECT_EQ(d.values[0], 0x1234);
    EXPECT_EQ(d.values[1], 65535);
    EXPECT_EQ(d.values[23], 0);
}

TEST(RecordDecoder, TwelveBitPairsAlikeForKinds36And37) {
    for (uint8_t kind : {36, 37}) {
        const Decoded d = Decode(kind, Payload({0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(d.advance, 32U);
        EXPECT_EQ(d.values[0], 0xABC);
        EXPECT_EQ(d.values[1], 0xDEF);
        EXPECT_EQ(d.values[2], 4095);
        EXPECT_EQ(d.values[3], 4095);
        EXPECT_EQ(d.info2, 53);
    }
}

TEST(RecordDecoder, Kind38Counts255PerHighByteAndSetsTheFillLimit) {
    const Decoded d = Decode(38, Payload({0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}), 3, 81920);
    EXPECT_EQ(d.advance, 12U);
    EXPECT_EQ(d.values[0], 255);
    EXPECT_EQ(d.values[1], 255);
    EXPECT_EQ(d.values[2], 255 * 255 + 255);
    EXPECT_EQ(d.fillLimit, 32U);
    // Nothing from values[w + 12] on.
    EXPECT_THAT(std::vector<int32_t>(d.all.begin() + 3 + 12, d.all.end()), Each(kUntouched));
    EXPECT_EQ(Decode(38, {}, 0, 4).fillLimit, 32U);
}

TEST(RecordDecoder, UnlistedKindsWriteNothing) {
    std::array<uint8_t, 48> payload;
    payload.fill(0x5A);
    for (int kind = 0; kind < 256; ++kind) {
        if (kind == 20 || kind == 21 || kind == 24 || kind == 25 || (kind >= 34 && kind <= 38) ||
            kind == 75) {
            continue;
        }
        const Decoded d = Decode(static_cast<uint8_t>(kind), payload);
        EXPECT_EQ(d.advance, 0U) << "kind " << kind;
        EXPECT_EQ(d.info2, 53);
        EXPECT_EQ(d.fillLimit, 4096U);
        EXPECT_THAT(d.all, Each(kUntouched)) << "kind " << kind;
    }
}

TEST(RecordDecoder, WritesStartAtTheWriteIndexWithoutGaps) {
    const Decoded d = Decode(34, Payload({0, 1, 0, 2}), 17);
    EXPECT_THAT(std::vector<int32_t>(d.all.begin(), d.all.begin() + 17), Each(kUntouched));
    EXPECT_EQ(d.all[17], 1);
    EXPECT_EQ(d.all[18], 2);
    EXPECT_EQ(d.all[17 + 24], kUntouched);
}

TEST(FillLimit, FromCount) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 4},
                                                   {31, 4},
                                                   {32, 32},
                                                   {63, 32},
                                                   {64, 64},
                                                   {81920, 81920},
                                                   {81951, 81920},
                                                   {81952, 81920},
                                                   {1U << 21, 4},
                                                   {(1U << 21) + 64, 64},
                                                   {0xFFFFFFFFU, 81920}};
    for (auto [count, limit] : cases) {
        EXPECT_EQ(FillLimitFromCount(count), limit) << "count " << count;
    }
}

}  // namespace
}  // namespace vorlan::test
