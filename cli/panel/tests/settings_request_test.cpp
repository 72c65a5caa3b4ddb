// The settings a page asks for: each checked against its range and refused
// with words when out of it, never brought into it behind the field's back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings_request.hpp"

namespace vorlan::panel {
namespace {

// Feeds a plain map to applySettings through the lookup it expects. An empty result means the
// settings were taken; otherwise it holds the words of the refusal.
std::optional<std::string> apply(const std::map<std::string, std::string>& params,
                                 ScopeSettings& settings) {
    return applySettings(
        [&params](const char* name) -> std::optional<std::string> {
            const auto found = params.find(name);
            // A name that is not in the map gives nullopt, but a name with an empty value gives an
            // empty string. The two must stay apart: {"channels", ""} is refused, while a case
            // without "channels" is not.
            return found == params.end() ? std::nullopt : std::optional(found->second);
        },
        settings);
}

TEST(SettingsRequest, AValueOutOfItsRangeIsRefusedAndChangesNothing) {
    const struct {
        std::map<std::string, std::string> params;
        const char* refusal;  // a part of the message; nullptr: taken
    } cases[] = {
        {{{"pre", "1.5"}}, "pre-trigger: 0 % to 100 % of the window, not 150 %"},
        {{{"pre", "-0.1"}}, "pre-trigger"},
        {{{"pre", "1"}}, nullptr},
        {{{"pre", "0"}}, nullptr},
        {{{"triggerChannel", "8"}}, "trigger channel: 0 to 7 with 8 channels, not '8'"},
        {{{"triggerChannel", "7"}}, nullptr},
        {{{"channels", "4"}, {"triggerChannel", "6"}}, "trigger channel: 0 to 3 with 4 channels"},
        {{{"channels", "4"}, {"triggerChannel", "3"}}, nullptr},
        {{{"channels", "0"}}, "channels (N)"},
        {{{"channels", "65"}}, "channels (N)"},
        {{{"channels", "64"}}, nullptr},
        {{{"channels", ""}}, "channels (N)"},
        {{{"window", "0.5"}}, "window: 1 to 60 seconds"},
        {{{"window", "61"}}, "window"},
        {{{"window", "60"}}, nullptr},
        {{{"rate", "0"}}, "samples/s per channel"},
        {{{"rate", "nan"}}, "samples/s per channel"},
        {{{"columns", "50"}}, "columns"},
        {{{"columns", "4001"}}, "columns"},
        {{{"level", "high"}}, "level"},
        {{{"level", "-12.5"}}, nullptr},
        {{{"trigger", "sometimes"}}, "trigger: off, auto, normal or single"},
    };
    for (const auto& each : cases) {
        // Made anew for each case, since a taken value would move the next one's range: after
        // channels=4, triggerChannel=7 would be refused.
        ScopeSettings settings;
        // Channel 2 fits 4 channels as well as 8 and is none of the channels the cases ask for, so
        // a refused value that was stored all the same shows up below.
        settings.trigger.channel = 2;
        const ScopeSettings before = settings;
        const auto refused = apply(each.params, settings);
        // The map is sorted by name, so a case with two parameters is labelled by its channels
        // alone, as "channels=4".
        const std::string what = each.params.begin()->first + "=" + each.params.begin()->second;
        if (each.refusal == nullptr) {
            EXPECT_FALSE(refused) << what << ": " << refused.value_or("");
            continue;
        }
        // ASSERT, not EXPECT: the next line dereferences the result. A failure here ends the whole
        // test, the later cases included.
        ASSERT_TRUE(refused) << what;
        EXPECT_NE(refused->find(each.refusal), std::string::npos) << what << ": " << *refused;
        // With channels=4 and triggerChannel=6 the channel count is fine by itself, yet it must
        // stay as it was: one refused value holds back the others sent with it.
        EXPECT_EQ(settings.channels, before.channels) << what;
        EXPECT_EQ(settings.trigger.preTrigger, before.trigger.preTrigger) << what;
        EXPECT_EQ(settings.trigger.channel, before.trigger.channel) << what;
        EXPECT_EQ(settings.windowSeconds, before.windowSeconds) << what;
        EXPECT_EQ(settings.columns, before.columns) << what;
    }
}

TEST(SettingsRequest, TakenValuesAreTheOnesAskedFor) {
    ScopeSettings settings;
    // Channel 15 is in range only against the 16 channels asked for in the same call; against the
    // default 8 it would be refused.
    ASSERT_FALSE(apply({{"channels", "16"},
                        {"window", "20"},
                        {"rate", "1000.5"},
                        {"columns", "1366"},
                        {"trigger", "single"},
                        {"edge", "falling"},
                        {"triggerChannel", "15"},
                        {"level", "100"},
                        {"pre", "0.25"}},
                       settings));
    EXPECT_EQ(settings.channels, 16u);
    EXPECT_EQ(settings.windowSeconds, 20);
    // 1000.5, like 0.25 below, has an exact binary form, so comparing for equality holds without a
    // tolerance.
    EXPECT_EQ(settings.sampleRate, 1000.5);
    EXPECT_EQ(settings.columns, 1366u);
    EXPECT_EQ(settings.trigger.mode, TriggerMode::kSingle);
    EXPECT_EQ(settings.trigger.edge, TriggerEdge::kFalling);
    EXPECT_EQ(settings.trigger.channel, 15u);
    EXPECT_EQ(settings.trigger.level, 100);
    EXPECT_EQ(settings.trigger.preTrigger, 0.25);
    // The ranges the page is sent are the ones checked, the trigger
    // channel's for the channels set.
    EXPECT_EQ(settingRangesJson(settings),
              R"({"channels":[1,64],"window":[1,60],"rateMost":10000000,"columns":[100,4000],)"
              R"("triggerChannel":[0,15],"pre":[0,1]})");
}

}  // namespace
}  // namespace vorlan::panel
