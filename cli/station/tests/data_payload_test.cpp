// The binary payload of a station's values: what goes in comes out, the
// bytes are the documented ones, and nothing malformed is taken.
#include "data_payload.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorlan::cli::station {
namespace {

constexpr int32_t kHole = std::numeric_limits<int32_t>::min();

DataBlock blockOf(uint64_t number, uint64_t firstPosition, std::vector<int32_t> values) {
    DataBlock block;
    block.number = number;
    block.firstPosition = firstPosition;
    block.result = -3;
    block.info = {1, 2, 3, -4, 34};
    block.tailWords = {65535, -1};
    block.tailBytes = {0x7F, 0x80};
    block.steadyMicros = 0xFEDCBA9876543210ULL;
    block.utcMicros = -1234567;
    block.elapsedMicros = 100'000 * number;
    block.values = std::move(values);
    return block;
}

void expectSame(const DataBatch& a, const DataBatch& b) {
    EXPECT_EQ(a.run, b.run);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        const DataBlock& x = a.blocks[i];
        const DataBlock& y = b.blocks[i];
        EXPECT_EQ(x.number, y.number);
        EXPECT_EQ(x.firstPosition, y.firstPosition);
        EXPECT_EQ(x.result, y.result);
        EXPECT_EQ(x.info, y.info);
        EXPECT_EQ(x.tailWords, y.tailWords);
        EXPECT_EQ(x.tailBytes, y.tailBytes);
        EXPECT_EQ(x.steadyMicros, y.steadyMicros);
        EXPECT_EQ(x.utcMicros, y.utcMicros);
        EXPECT_EQ(x.elapsedMicros, y.elapsedMicros);
        EXPECT_EQ(x.values, y.values);
    }
}

TEST(DataPayload, RoundTripsBlocksWithHolesAndExtremes) {
    DataBatch batch;
    batch.run = 1'798'675'200'000'000;
    batch.blocks.push_back(blockOf(1, 0, {0, 1, kHole, std::numeric_limits<int32_t>::max(), -1}));
    batch.blocks.push_back(blockOf(2, 5, {}));
    batch.blocks.push_back(blockOf(7, 5, {kHole, kHole, 42}));
    const std::string bytes = encodeData(batch);
    EXPECT_EQ(bytes.size(), kDataHeaderBytes + 3 * kDataBlockBytes + std::size_t{4} * 8);
    const auto back = decodeData(bytes);
    ASSERT_TRUE(back);
    expectSame(batch, *back);
}

TEST(DataPayload, AnEmptyBatchIsItsHeader) {
    DataBatch batch;
    batch.run = -1;
    const std::string bytes = encodeData(batch);
    ASSERT_EQ(bytes.size(), kDataHeaderBytes);
    const auto back = decodeData(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->run, -1);
    EXPECT_TRUE(back->blocks.empty());
}

// The layout as the documentation gives it, byte for byte.
TEST(DataPayload, BytesAreTheDocumentedLayout) {
    DataBatch batch;
    batch.run = 0x0102030405060708;
    DataBlock block;
    block.number = 1;
    block.firstPosition = 0x10;
    block.result = -1;
    block.info = {1, 2, 3, 4, 34};
    block.tailWords = {0x1234, 0};
    block.tailBytes = {0xAB, 0};
    block.steadyMicros = 0x20;
    block.utcMicros = -2;
    block.elapsedMicros = 0x30;
    block.values = {5, kHole};
    batch.blocks.push_back(block);
    const std::vector<uint8_t> expected = {
        'V',  'L',  'D',  '1',                                                   // magic
        1,    0,                                                                 // schema
        1,    0,                                                                 // blocks
        8,    7,    6,    5,    4,    3,    2,    1,                             // run
        1,    0,    0,    0,    0,    0,    0,    0,                             // number
        0x10, 0,    0,    0,    0,    0,    0,    0,                             // first_position
        2,    0,    0,    0,                                                     // positions
        0xFF, 0xFF, 0xFF, 0xFF,                                                  // result
        1,    0,    0,    0,    2,    0,    0,    0,    3, 0, 0, 0, 4, 0, 0, 0,  // info[0..3]
        34,   0,    0,    0,                                                     // info[4]
        0x34, 0x12, 0,    0,    0,    0,    0,    0,                             // tail_words
        0xAB, 0,    0,    0,    0,    0,    0,    0,                             // tail_bytes
        0x20, 0,    0,    0,    0,    0,    0,    0,                             // steady_us
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                          // utc_us
        0x30, 0,    0,    0,    0,    0,    0,    0,                             // elapsed_us
        5,    0,    0,    0,                                                     // values[0]
        0,    0,    0,    0x80,  // values[1]: no value
    };
    const std::string bytes = encodeData(batch);
    ASSERT_EQ(bytes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(bytes[i]), expected[i]) << "byte " << i;
    }
}

std::string smallPayload() {
    DataBatch batch;
    batch.run = 99;
    batch.blocks.push_back(blockOf(1, 0, {10, kHole}));
    batch.blocks.push_back(blockOf(2, 2, {30}));
    return encodeData(batch);
}

TEST(DataPayload, EveryTruncationIsRefused) {
    const std::string bytes = smallPayload();
    ASSERT_TRUE(decodeData(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_FALSE(decodeData(std::string_view(bytes).substr(0, length))) << length << " bytes";
    }
}

void putU32At(std::string& bytes, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

TEST(DataPayload, MalformedPayloadsAreRefused) {
    const std::string good = smallPayload();
    const std::size_t firstPositions = kDataHeaderBytes + 16;
    const std::size_t secondPositions = kDataHeaderBytes + kDataBlockBytes + 8 + 16;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    const auto changed = [&](const char* what, auto change) {
        std::string bytes = good;
        change(bytes);
        cases.push_back({what, std::move(bytes)});
    };
    changed("wrong magic", [](std::string& b) { b[3] = '2'; });
    changed("lower-case magic", [](std::string& b) { b[0] = 'v'; });
    changed("schema 2", [](std::string& b) { b[4] = 2; });
    changed("schema 0", [](std::string& b) { b[4] = 0; });
    changed("schema 257", [](std::string& b) { b[5] = 1; });
    changed("one block more than there is", [](std::string& b) { b[6] = 3; });
    changed("one block less: bytes left over", [](std::string& b) { b[6] = 1; });
    changed("block count 65535", [](std::string& b) { b[6] = b[7] = static_cast<char>(0xFF); });
    changed("a trailing byte", [](std::string& b) { b.push_back('\0'); });
    changed("a trailing value", [](std::string& b) { b.append(4, '\0'); });
    changed("first block's positions overrun",
            [&](std::string& b) { putU32At(b, firstPositions, 1000); });
    changed("first block's positions at the most",
            [&](std::string& b) { putU32At(b, firstPositions, 0xFFFFFFFFU); });
    changed("last block's positions one too many",
            [&](std::string& b) { putU32At(b, secondPositions, 2); });
    changed("last block's positions one too few",
            [&](std::string& b) { putU32At(b, secondPositions, 0); });
    cases.push_back({"empty", ""});
    cases.push_back({"magic only", "VLD1"});
    for (const Case& c : cases) {
        EXPECT_FALSE(decodeData(c.bytes)) << c.what;
    }
}

// Whatever bytes come, decoding stays inside them, and a payload it takes
// is exactly the encoding of what it read.
TEST(DataPayload, ChangedBytesAreRefusedOrReadExactly) {
    const std::string good = smallPayload();
    std::mt19937 random(20270103);
    std::uniform_int_distribution<std::size_t> place(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::size_t taken = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = good;
        const int changes = 1 + round % 3;
        for (int i = 0; i < changes; ++i) {
            bytes[place(random)] = static_cast<char>(byte(random));
        }
        if (round % 5 == 0) {
            bytes.resize(place(random));
        }
        if (const auto batch = decodeData(bytes)) {
            ++taken;
            EXPECT_EQ(encodeData(*batch), bytes);
        }
    }
    EXPECT_GT(taken, 0U);  // changes to the fields themselves are taken
}

TEST(DataPayload, ABatchOverTheBlockCountIsNotEncoded) {
    DataBatch batch;
    batch.blocks.resize(kMostDataBlocks + 1);
    EXPECT_THROW(encodeData(batch), std::length_error);
    batch.blocks.resize(kMostDataBlocks);
    const auto back = decodeData(encodeData(batch));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blocks.size(), kMostDataBlocks);
}

}  // namespace
}  // namespace vorlan::cli::station
