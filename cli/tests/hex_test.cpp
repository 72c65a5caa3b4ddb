/*
 * Checks hex text read into bytes, with and without a required length, and bytes dumped as text
 * again. The plain parser throws std::invalid_argument, while the length-checking one throws a
 * UsageError that carries the command's name.
 */
#include "hex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "errors.hpp"

namespace vorlan::cli {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Hex, EverySeparatorStyleGivesTheSameBytes) {
    const Bytes expected = {0x01, 0x02, 0xab, 0xff};
    // A lone digit between separators is a byte of its own, so "1 2" gives 01 02, and a longer
    // group is split into pairs, so "0102" gives the same.
    for (const char* text :
         {"0102abff", "01 02 ab ff", "01:02:AB:FF", "1 2 ab ff", "0102 abff", "  01,02-ab\tff  "}) {
        EXPECT_EQ(parseHexBytes(text), expected) << "'" << text << "'";
    }
    EXPECT_EQ(parseHexBytes(""), Bytes{});
}

TEST(Hex, MalformedTextSaysWhatIsWrong) {
    // Three digits in a group are refused, since it is unclear where the short byte would be. A 0x
    // prefix is not skipped: its x is reported as a bad digit.
    const std::pair<const char*, const char*> cases[] = {
        {"010", "'010' has an odd number of hex digits"},
        {"01 0g", "'g' is not a hex digit"},
        {"0x01", "'x' is not a hex digit"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseHexBytes(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

TEST(Hex, WrongLengthNamesTheCountGiven) {
    EXPECT_EQ(parseHexBytesOfLength("01 02", 2, "DATA", "param"), (Bytes{1, 2}));
    try {
        parseHexBytesOfLength("01 02 03", 14, "DATA", "param");
        ADD_FAILURE();
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(),
                     "DATA must be 14 bytes, but 3 were given; see 'vorlan param --help'");
        EXPECT_EQ(error.command(), "param");
    }
    // Here the digits are bad, not the length, and the error must still arrive as a UsageError.
    EXPECT_THROW(parseHexBytesOfLength("zz", 1, "DATA", "raw"), UsageError);
}

TEST(Hex, DumpHasSixteenBytesALineWithOffsets) {
    Bytes bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps at 256, so i = 16 gives 00 and the second line starts with it.
        bytes[i] = static_cast<uint8_t>(0xF0 + i);
    }
    EXPECT_EQ(hexDump(bytes),
              "0000  f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\n"
              "0010  00 01 02 03\n");
}

}  // namespace
}  // namespace vorlan::cli
