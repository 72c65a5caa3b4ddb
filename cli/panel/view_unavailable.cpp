// vorlan view in a build without the panel's third-party parts.
#include "command.hpp"
#include "errors.hpp"

namespace vorlan::cli {

namespace {

int runView(const CommandContext&) {
    throw CliError(kExitUsage,
                   "this vorlan was built without the panel; run scripts/fetch-panel-deps.sh in "
                   "the sources and build again");
}

}  // namespace

const Command kViewCommand{
    "view",
    "show the cards live in the browser (not in this build)",
    "vorlan view",
    "This vorlan was built without the panel: scripts/fetch-panel-deps.sh\n"
    "fetches its two third-party parts (cpp-httplib and uPlot); build again\n"
    "after it.",
    {},
    runView,
};

}  // namespace vorlan::cli
