/*
 * Turns JSON texts into channel layouts and checks either the fields that come out or the words of
 * the refusal. parseLayout takes the text itself, and its second argument is the name a refusal
 * starts with. The last tests go below and beside it: layouts made from a bare count, then the
 * JSON parser and quoting on their own.
 */
#include "channel_layout.hpp"

#include <gtest/gtest.h>

#include "errors.hpp"
#include "json_value.hpp"

namespace vorlan::cli {
namespace {

TEST(ChannelLayout, FileFieldsAndDefaults) {
    const ChannelLayout layout = parseLayout(
        R"({"channels": [{"name": "inlet \u00e4", "unit": "V", "scale": 0.25, "offset": -1000},
                         {}]})",
        "test.json");
    ASSERT_EQ(layout.size(), 2U);
    EXPECT_EQ(layout.channels[0].name, "inlet \xc3\xa4");
    EXPECT_EQ(layout.channels[0].unit, "V");
    // The scale comes before the offset: 4000 * 0.25 - 1000 = 0. Adding the offset first would
    // give 750.
    EXPECT_DOUBLE_EQ(layout.physical(0, 4000), 0.0);
    EXPECT_EQ(layout.channels[1].name, "ch1");
    EXPECT_EQ(layout.channels[1].unit, "");
    // An empty object counts as scale 1 and offset 0, so a raw value passes through unchanged.
    EXPECT_DOUBLE_EQ(layout.physical(1, -7), -7.0);
    // Positions go round the channels in turn: with two of them, position 5 is channel 5 % 2 = 1.
    EXPECT_EQ(layout.channelOf(5), 1U);
    // What it writes reads back as the same layout.
    const ChannelLayout again = parseLayout(layoutJson(layout), "again");
    EXPECT_EQ(again.channels[0].name, layout.channels[0].name);
    EXPECT_EQ(again.channels[0].scale, layout.channels[0].scale);
    EXPECT_EQ(again.channels[0].offset, layout.channels[0].offset);
}

TEST(ChannelLayout, RefusesWhatItCannotTake) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {"", "is not JSON: line 1, column 1"},
        {R"({"channels": [})", "is not JSON"},
        {R"({"channels": []} x)", "is not JSON"},
        {"[]", R"(needs a list "channels")"},
        {R"({"channels": {}})", R"(needs a list "channels")"},
        {R"({"channels": []})", "has 0 channels"},
        {R"({"channels": [1]})", "channel 0 is not an object"},
        {R"({"channels": [{}, {"name": 3}]})", R"(channel 1: "name" is not a text)"},
        {R"({"channels": [{"scale": "2"}]})", R"("scale" is not a finite number)"},
        {R"({"channels": [{"offset": 1e999}]})", R"("offset" is not a finite number)"},
        {R"({"channels": [{"name": "\ud800"}]})", "a lone surrogate"},
    };
    for (const auto& c : cases) {
        try {
            parseLayout(c.json, "l.json");
            ADD_FAILURE() << c.json << " was taken";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.json << ": " << error.what();
            // rfind from position 0 can match only at the very start, so this pins the prefix that
            // names the layout.
            EXPECT_EQ(std::string(error.what()).rfind("the layout l.json ", 0), 0U);
        }
    }
}

TEST(ChannelLayout, PlainLayoutBounds) {
    EXPECT_EQ(plainLayout(8).channels[7].name, "ch7");
    EXPECT_THROW(plainLayout(0), UsageError);
    EXPECT_THROW(plainLayout(kMostChannels + 1), UsageError);
}

TEST(JsonValue, DeepNestingIsRefusedNotRecursedInto) {
    // A parser that called itself for each bracket without a limit could run out of stack here,
    // which no catch could handle.
    EXPECT_THROW(parseJson(std::string(100000, '[')), JsonError);
    EXPECT_EQ(jsonQuoted("a\"b\\\n\x01"), "\"a\\\"b\\\\\\n\\u0001\"");
}

}  // namespace
}  // namespace vorlan::cli
