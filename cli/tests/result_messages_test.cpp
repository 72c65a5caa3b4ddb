// What a card command's result means, as the commands and the panel word
// it: the results that look like success and are not (a raw read with no
// report, a failed read's 1), and the one that may be either (code 0).
#include "result_messages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vorlan.h"

namespace vorlan::cli {
namespace {

TEST(CommandOutcome, EachResultOfACardCommandIsWordedOnce) {
    std::array<int32_t, VORLAN_RAW_VALUES_SIZE> report{};
    report[0] = 0xFB;
    report[3] = 1;
    const std::array<int32_t, VORLAN_RAW_VALUES_SIZE> nothing{};
    struct Case {
        Call call;
        int32_t result;
        unsigned code;
        std::span<const int32_t> values;
        bool success;
        ExitCode exitCode;
        std::string_view meaning;  // its start
        bool warned;
    };
    const Case cases[] = {
        {Call::kParam, 5, 5, {}, true, kExitSuccess, "sent parameter code 0x05 to slot 2", false},
        // 0 is the code and a failed write alike: sent, with a doubt said.
        {Call::kParam, 0, 0, {}, true, kExitSuccess, "sent parameter code 0x00 to slot 2", true},
        {Call::kParam,
         0,
         5,
         {},
         false,
         kExitCardError,
         "slot 2: the write of parameter code 0x05 failed",
         false},
        {Call::kParam,
         -1,
         0,
         {},
         false,
         kExitCardError,
         "slot 2: the write of parameter code 0x00 failed",
         false},
        {Call::kParam,
         VORLAN_NO_CARD,
         5,
         {},
         false,
         kExitNoCard,
         "slot 2: no card could be opened",
         false},
        {Call::kRawWrite, 1, 0, {}, true, kExitSuccess, "sent 16 bytes to slot 2", false},
        {Call::kRawWrite,
         0,
         0,
         {},
         false,
         kExitCardError,
         "slot 2: the raw report could not be written",
         false},
        {Call::kRawRead, 1, 0, report, true, kExitSuccess,
         "result 1 (byte 3; the library gives 1 for a failed read too", false},
        {Call::kRawRead, 7, 0, report, true, kExitSuccess, "result 7 (byte 3)", false},
        // No report within the read's wait: every byte zero, result 0.
        {Call::kRawRead, 0, 0, nothing, false, kExitCardError, "slot 2: no report within 1000 ms",
         false},
        // A failed read: 1, and no byte written.
        {Call::kRawRead, 1, 0, nothing, false, kExitCardError, "slot 2: the read failed", false},
        {Call::kRawRead, VORLAN_NO_CARD, 0, nothing, false, kExitNoCard,
         "slot 2: no card could be opened", false},
    };
    for (const Case& c : cases) {
        const CommandOutcome outcome = commandOutcome(c.call, c.result, {2, 0, c.code}, c.values);
        const std::string what = "call " + std::to_string(static_cast<int>(c.call)) + ", result " +
                                 std::to_string(c.result);
        EXPECT_EQ(outcome.success, c.success) << what;
        EXPECT_EQ(outcome.code, c.exitCode) << what;
        EXPECT_EQ(outcome.meaning.substr(0, c.meaning.size()), c.meaning) << what;
        EXPECT_EQ(!outcome.warning.empty(), c.warned) << what;
    }
    // A raw write closes the card: the next call searches, after its pause.
    EXPECT_NE(commandOutcome(Call::kRawWrite, 1, {2, 0, 0}).note.find("pauses 2 s"),
              std::string::npos);
}

}  // namespace
}  // namespace vorlan::cli
