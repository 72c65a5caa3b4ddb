/*
 * Checks how command lines become options, positionals and typed values, and how bad ones are
 * refused. Most tests go through parse(), which fixes one small option table and the command name
 * "read", so an error can be checked for both the option and the command it names. Numbers are
 * tested directly through parseNumber() and again through the options, where a missing one falls
 * back and one out of range throws.
 */
#include "args.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "errors.hpp"

namespace vorlan::cli {
namespace {

// slot and output take a value, quiet takes none. The value names N and FILE come back in the
// error texts checked below.
const std::array kOptions = {
    Option{"slot", 's', "N", ""},
    Option{"output", 'o', "FILE", ""},
    Option{"quiet", 'q', "", ""},
};

ParsedArgs parse(std::vector<std::string> args, bool stopAtPositional = false) {
    return parseArgs(args, kOptions, "read", stopAtPositional);
}

TEST(Args, ValuesInEveryFormAndOptionsAmongPositionals) {
    const ParsedArgs args =
        parse({"one", "--slot", "3", "-q", "two", "--output=a=b.csv", "-o", "-", "three"});
    EXPECT_EQ(args.value("slot"), "3");
    EXPECT_TRUE(args.has("quiet"));
    // "--output" and "-o" set the same option, so the later "-" replaces "a=b.csv". A lone dash is
    // a value here, not an option.
    EXPECT_EQ(args.value("output"), "-") << "the last of a repeated option counts";
    EXPECT_EQ(args.positionals(), (std::vector<std::string>{"one", "two", "three"}));

    EXPECT_EQ(parse({"-s7"}).value("slot"), "7");
    EXPECT_FALSE(parse({}).has("slot"));
}

TEST(Args, DoubleDashAndStopAtPositionalLeaveTheRestUnparsed) {
    const ParsedArgs dashes = parse({"-q", "--", "--slot", "-x"});
    EXPECT_EQ(dashes.positionals(), (std::vector<std::string>{"--slot", "-x"}));
    EXPECT_FALSE(dashes.has("slot"));

    // Parsing stops at "read", which is itself the first positional. The unknown option behind it
    // causes no error, and "-s 1" does not set slot.
    const ParsedArgs leading = parse({"-q", "read", "--unknown", "-s", "1"}, true);
    EXPECT_TRUE(leading.has("quiet"));
    EXPECT_FALSE(leading.has("slot"));
    EXPECT_EQ(leading.positionals(), (std::vector<std::string>{"read", "--unknown", "-s", "1"}));
}

TEST(Args, BadCommandLinesAreUsageErrorsThatNameTheOption) {
    // Each pair holds a command line and a piece of text its error must contain.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--slots", "1"}, "'--slots'"},
        {{"-x"}, "'-x'"},
        {{"--slot"}, "needs a value (N)"},
        {{"-o"}, "needs a value (FILE)"},
        {{"--quiet=yes"}, "takes no value"},
        // An empty name would reach the file system as no file at all.
        {{"-o", ""}, "'-o' needs a value (FILE), not an empty one ('')"},
        {{"--output="}, "'--output' needs a value (FILE), not an empty one"},
        {{"-s", ""}, "'-s' needs a value (N), not an empty one"},
    };
    for (const auto& [args, expected] : cases) {
        try {
            parse(args);
            ADD_FAILURE() << args[0] << " was accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            EXPECT_EQ(error.command(), "read");
            EXPECT_EQ(error.code(), kExitUsage);
        }
    }
}

// The whole text must be a number within both bounds. Signs, leading spaces and trailing letters
// are refused, and 18446744073709551616 is 2^64, one more than 64 bits hold, so it must not wrap
// to 0.
TEST(Args, NumbersInRangeDecimalOrHex) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* text;
        uint64_t min, max;
        std::optional<uint64_t> expected;
    };
    const Case cases[] = {
        {"0", 0, 255, 0},
        {"255", 0, 255, 255},
        {"0x05", 0, 255, 5},
        {"0XfF", 0, 255, 255},
        {"256", 0, 255, std::nullopt},
        {"0x100", 0, 255, std::nullopt},
        {"0", 1, 10, std::nullopt},
        {"-1", 0, 255, std::nullopt},
        {"+1", 0, 255, std::nullopt},
        {"", 0, 255, std::nullopt},
        {"0x", 0, 255, std::nullopt},
        {"12abc", 0, 255, std::nullopt},
        {" 1", 0, 255, std::nullopt},
        {"18446744073709551615", 0, kMax, kMax},
        {"18446744073709551616", 0, kMax, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseNumber(c.text, c.min, c.max), c.expected) << "'" << c.text << "'";
    }
}

TEST(Args, TypedValuesFallBackOrRefuseWithTheRange) {
    // The second argument is the fallback, used when the option is absent; the last two are the
    // range, and both ends belong to it: 0xf is 15 and is taken.
    EXPECT_EQ(parse({}).number("slot", 4, 0, 15), 4U);
    EXPECT_EQ(parse({"-s", "0xf"}).number("slot", 0, 0, 15), 15U);
    try {
        (void)parse({"-s", "16"}).number("slot", 0, 0, 15);
        ADD_FAILURE() << "slot 16 was accepted";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(),
                     "--slot takes a number from 0 to 15, not '16'; see 'vorlan read --help'");
    }

    const std::array durations = {Option{"duration", 'd', "SECONDS", ""}};
    // Parses with a table of its own, since kOptions has no duration.
    const auto seconds = [&](std::vector<std::string> args) {
        return parseArgs(args, durations, "read").seconds("duration");
    };
    EXPECT_EQ(seconds({}), std::nullopt);
    EXPECT_DOUBLE_EQ(seconds({"-d", "2.5"}).value(), 2.5);
    // "inf", "nan" and "1e300" can be read as floating-point numbers, so they have to be refused
    // by value.
    for (const char* bad : {"0", "-1", "1s", "inf", "nan", "1e300"}) {
        EXPECT_THROW(seconds({"-d", bad}), UsageError) << bad;
    }
    // The longest the clock counts is taken, and nothing beyond it: seconds
    // x 10^6 must not wrap.
    const auto longest = static_cast<double>(kLongestSeconds);
    EXPECT_DOUBLE_EQ(seconds({"-d", std::to_string(kLongestSeconds)}).value(), longest);
    EXPECT_LE(longest * 1e6, static_cast<double>(std::numeric_limits<uint64_t>::max()));
    try {
        (void)seconds({"-d", "1.9e13"});
        ADD_FAILURE() << "1.9e13 s was accepted";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("at most " + std::to_string(kLongestSeconds)),
                  std::string::npos)
            << error.what();
    }
}

// Commas separate all but the last two entries, which are joined by "or" without a comma; a single
// entry stands alone.
TEST(Args, ListsReadAsText) {
    using namespace std::string_view_literals;
    EXPECT_EQ(orList(std::array{"a"sv}), "a");
    EXPECT_EQ(orList(std::array{"a"sv, "b"sv}), "a or b");
    EXPECT_EQ(orList(std::array{"a"sv, "b"sv, "c"sv}), "a, b or c");
}

}  // namespace
}  // namespace vorlan::cli
