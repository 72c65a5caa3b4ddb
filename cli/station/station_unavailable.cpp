// vorlan station and vorlan collect in a build without MQTT (vorlan.exe,
// or a build configured without libmosquitto).
#include "command.hpp"
#include "errors.hpp"

namespace vorlan::cli {

namespace {

int notBuilt(const CommandContext&) {
    throw CliError(kExitUsage,
                   "this vorlan was built without stations over MQTT (vorlan station and "
                   "vorlan collect are in the Linux builds with libmosquitto)");
}

constexpr const char* kNotBuilt =
    "This vorlan was built without stations over MQTT: 'vorlan station' and\n"
    "'vorlan collect' are in the Linux builds with libmosquitto, the tool's\n"
    "Debian package among them.";

}  // namespace

const Command kStationCommand{
    "station",
    "record the cards and publish them over MQTT (not in this build)",
    "vorlan station",
    kNotBuilt,
    {},
    notBuilt,
};

const Command kCollectCommand{
    "collect",
    "gather stations from an MQTT broker (not in this build)",
    "vorlan collect",
    kNotBuilt,
    {},
    notBuilt,
};

}  // namespace vorlan::cli
