/*
 * Runs --count arguments through parseArgs and then readCount, checking that a bad count throws a
 * UsageError and that a good one keeps both the number asked for and the positions to be read.
 */
#include "count_rule.hpp"

#include <gtest/gtest.h>

#include <array>

#include "errors.hpp"

namespace vorlan::cli {
namespace {

const std::array kCountOption = {Option{"count", 'c', "N", ""}};

CountReading countOf(std::vector<std::string> args) {
    return readCount(parseArgs(args, kCountOption, "read"), 960, "read");
}

// Every count refused says the range the library reads, whatever was wrong
// with it: not a number, below 1, or beyond what it reads.
TEST(CountRule, RefusedCountsSayTheRangeTheLibraryReads) {
    // The first five are refused with their text quoted; 81921 is a readable number just past the
    // limit, so its message gives the number itself. 18446744073709551616 is 2^64, one more than
    // 64 bits hold, and must not wrap to 0.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "--count takes a number from 1 to 81920, not '0'"},
        {"-1", "--count takes a number from 1 to 81920, not '-1'"},
        {"abc", "--count takes a number from 1 to 81920, not 'abc'"},
        {"1e3", "--count takes a number from 1 to 81920, not '1e3'"},
        {"18446744073709551616", "--count takes a number from 1 to 81920, not '1844"},
        {"81921", "--count takes 1 to 81920 positions, not 81921"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            (void)countOf({"--count", text});
            ADD_FAILURE() << text << " was taken";
        } catch (const UsageError& error) {
            // rfind from position 0 matches only at the start, so an expected text may stop early,
            // as the one ending in '1844 does.
            EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0U) << error.what();
            EXPECT_EQ(error.command(), "read");
        }
    }
}

TEST(CountRule, TheCountGivenOrTheFallback) {
    EXPECT_EQ(countOf({}).requested, 960U);
    EXPECT_EQ(countOf({}).positions, 960U);
    // 100 cannot be read exactly: 96 positions are read, requested keeps the 100, and the note
    // must not be empty.
    const CountReading odd = countOf({"-c", "100"});
    EXPECT_EQ(odd.requested, 100U);
    EXPECT_EQ(odd.positions, 96U);
    EXPECT_FALSE(odd.note.empty());
    EXPECT_EQ(countOf({"-c", "0x14000"}).positions, 81920U);
}

}  // namespace
}  // namespace vorlan::cli
