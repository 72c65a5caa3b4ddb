// The view command of a tool built without the panel's third-party parts:
// it says so and fails, on every system, whichever parts the build that
// runs this test has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.hpp"
#include "command.hpp"
#include "errors.hpp"

namespace vorlan::cli {
namespace {

TEST(ViewUnavailable, SaysSoAndFailsWithTheUsageCode) {
    const std::vector<std::string> none;
    const ParsedArgs args = parseArgs(none, {}, "view");
    const CommandContext context{
        [&]() -> const LibraryTable& { throw std::logic_error("view loaded a card library"); },
        args, false, false};
    try {
        kViewCommand.run(context);
        FAIL() << "view without the panel returned";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), kExitUsage);
        EXPECT_NE(std::string(error.what()).find("built without the panel"), std::string::npos)
            << error.what();
    }
    EXPECT_NE(kViewCommand.summary.find("not in this build"), std::string_view::npos);
}

}  // namespace
}  // namespace vorlan::cli
