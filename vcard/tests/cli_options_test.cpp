// vorlan-vcard's options land where the emulator reads them. Refused
// command lines are checked on the program itself (command_line_test.sh).
#include "cli_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace vcard {
namespace {

CliOptions Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorlan-vcard");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return ParseCliOptions(static_cast<int>(args.size()), argv.data());
}

auto Fields(const CliOptions& o) {
    return std::tie(o.shape, o.kind, o.rate, o.count, o.name, o.serial, o.silentAfter, o.silentMs,
                    o.unplugAfter, o.replugMs, o.help);
}

struct Accepted {
    std::vector<std::string> args;
    std::function<void(CliOptions&)> change;  // what they change from the defaults
};

TEST(CliOptions, EachOptionSetsItsOwnFieldAndNoOther) {
    const std::vector<Accepted> cases = {
        {{}, [](CliOptions&) {}},
        {{"--kind", "34", "--rate", "250", "--count", "7"},
         [](CliOptions& o) {
             o.kind = 34;
             o.rate = 250;
             o.count = 7;
         }},
        {{"--sensor", "0x0b"},
         [](CliOptions& o) {
             o.shape = StreamShape::kSensor;
             o.kind = 11;
         }},
        {{"--marker"}, [](CliOptions& o) { o.shape = StreamShape::kMarker; }},
        {{"--other"}, [](CliOptions& o) { o.shape = StreamShape::kOther; }},
        {{"--marker", "--other", "--bad-crc"},
         [](CliOptions& o) { o.shape = StreamShape::kBadCrc; }},
        {{"--kind", "255", "--silent-ms", "4294967295", "--replug-ms", "0", "--count",
          "18446744073709551615"},
         [](CliOptions& o) {
             o.kind = 255;
             o.silentMs = 4294967295U;
             o.replugMs = 0;
             o.count = 18446744073709551615U;
         }},
        {{"--silent-after", "3", "--unplug-after", "4", "--kind", "9", "--kind", "010"},
         [](CliOptions& o) {
             o.silentAfter = 3;
             o.unplugAfter = 4;
             o.kind = 8;  // a leading 0 is octal, as in C
         }},
        // A value is taken as it stands, even when it looks like an option.
        {{"--name", "--serial", "--serial", "-h"},
         [](CliOptions& o) {
             o.name = "--serial";
             o.serial = "-h";
         }},
        {{"--name", ""}, [](CliOptions& o) { o.name = ""; }},
        {{"--help"}, [](CliOptions& o) { o.help = true; }},
        {{"-h", "--kind", "1"},
         [](CliOptions& o) {
             o.help = true;
             o.kind = 1;
         }},
    };
    for (const Accepted& accepted : cases) {
        CliOptions expected;
        accepted.change(expected);
        const CliOptions parsed = Parse(accepted.args);
        std::string shown;
        for (const std::string& arg : accepted.args) {
            shown += " '" + arg + "'";
        }
        EXPECT_EQ(Fields(parsed), Fields(expected)) << "vorlan-vcard" << shown;
    }
}

// getopt_long keeps its place in globals: a parse left at a mistake
// half-way through a word must not leak into the next one.
TEST(CliOptions, AParseAfterARefusedOneStartsAfresh) {
    EXPECT_THROW(Parse({"-hh"}), std::invalid_argument);
    const CliOptions next = Parse({"--count", "5"});
    EXPECT_EQ(next.count, 5U);
    EXPECT_FALSE(next.help);
}

}  // namespace
}  // namespace vcard
