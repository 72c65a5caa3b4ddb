// What the simulated card library takes from VORLAN_SIMULATED_CARDS and
// VORLAN_SIMULATED_CLOCK, and what it says on stderr when it cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.hpp"

namespace vorlan::simcard {
namespace {

using ::testing::IsEmpty;

// Unset and empty both mean one card, without complaint. A number that is too large becomes 16,
// while text that is not all digits falls back to 1. "016" is read as decimal, not as octal 14,
// and 4294967296 is 2 to the power 32, which would become 0 if cut to 32 bits.
TEST(CardsSetting, TakesZeroToSixteenAndClampsEveryLargerNumber) {
    struct Case {
        const char* text;
        std::size_t cards;
        bool complains;
    };
    for (const Case& c : std::vector<Case>{{nullptr, 1, false},
                                           {"", 1, false},
                                           {"0", 0, false},
                                           {"3", 3, false},
                                           {"016", 16, false},
                                           {"16", 16, false},
                                           {"17", 16, true},
                                           {"4294967296", 16, true},
                                           // beyond what strtol can hold
                                           {"99999999999999999999", 16, true},
                                           {"abc", 1, true},
                                           {"-1", 1, true},
                                           {"+2", 1, true},
                                           {"2 ", 1, true},
                                           {"2x", 1, true}}) {
        const CardsSetting setting = ParseCards(c.text);
        // A std::string cannot be built from a null pointer, so the unset case gets a name of its
        // own.
        const std::string shown = c.text == nullptr ? "(unset)" : c.text;
        EXPECT_EQ(setting.cards, c.cards) << shown;
        EXPECT_EQ(setting.complaint.empty(), !c.complains) << shown;
    }
    EXPECT_EQ(ParseCards("17").complaint,
              "VORLAN_SIMULATED_CARDS=17 is not a number of cards from 0 to 16; using 16");
}

TEST(CardsSetting, ComplaintShowsControlBytesEscaped) {
    // The literal is split after \x9b because the 2 that follows would otherwise be read as part
    // of the hex escape. The backslash is doubled in the complaint, so text that merely spells out
    // an escape differs from an escaped byte.
    EXPECT_EQ(ParseCards("\x1b]0;owned\x07\x9b"
                         "2J\\")
                  .complaint,
              "VORLAN_SIMULATED_CARDS=\\x1B]0;owned\\x07\\x9B2J\\\\ is not a number of cards "
              "from 0 to 16; using 1");
}

TEST(ClockSetting, RealUnlessVirtualIsAskedFor) {
    EXPECT_EQ(ParseClock(nullptr).clock, Clock::real);
    EXPECT_EQ(ParseClock("").clock, Clock::real);
    EXPECT_EQ(ParseClock("real").clock, Clock::real);
    EXPECT_THAT(ParseClock("real").complaint, IsEmpty());
    EXPECT_EQ(ParseClock("virtual").clock, Clock::virtualClock);
    EXPECT_THAT(ParseClock("virtual").complaint, IsEmpty());

    // The match is exact: a capital letter or a trailing newline is enough to fall back to the
    // real clock.
    const ClockSetting other = ParseClock("Virtual\n");
    EXPECT_EQ(other.clock, Clock::real);
    EXPECT_EQ(other.complaint,
              "VORLAN_SIMULATED_CLOCK=Virtual\\x0A is not \"real\" or \"virtual\"; using the real "
              "clock");
}

// Space to "~" stay as they are; 0x7F, just above, is escaped.
TEST(Escaped, KeepsPrintableAsciiOnly) {
    EXPECT_EQ(Escaped("plain text 0-9 ~"), "plain text 0-9 ~");
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. Bytes above 0x7F still come out as two hex digits each.
    EXPECT_EQ(Escaped(std::string("\0\t\x7f\xc3\xa9", 5)), "\\x00\\x09\\x7F\\xC3\\xA9");
}

}  // namespace
}  // namespace vorlan::simcard
