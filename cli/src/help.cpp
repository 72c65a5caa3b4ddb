#include "help.hpp"

#include <array>

namespace vorlan::cli {

namespace {

constexpr std::array kGlobalOptions = {
    Option{"simulated", '\0', "", "use the simulated card library (no hardware needed)"},
    Option{"library", '\0', "PATH", "use the card library at PATH instead of the linked one"},
    Option{"quiet", 'q', "", "print errors only: no notes and no progress"},
    Option{"help", 'h', "", "show this help"},
    Option{"version", 'V', "", "show the version"},
};

constexpr std::string_view kToolUsage =
    "vorlan [--simulated | --library PATH] [--quiet] COMMAND [OPTIONS] [ARGUMENTS]";

constexpr std::string_view kExitCodes =
    "exit codes:\n"
    "    0  success\n"
    "    1  the card or the library reported an error\n"
    "    2  usage error (bad option or argument)\n"
    "    3  no card found, or the card could not be opened\n"
    "    4  the card library could not be loaded\n"
    "    5  the output could not be written (a full disk, > /dev/full)\n"
    "  130  stopped by Ctrl-C or SIGTERM (read, record)\n";

void appendOptions(std::span<const Option> options, std::string& out) {
    for (const Option& option : options) {
        std::string left = "  ";
        left += option.shortName != '\0' ? std::string{'-', option.shortName, ','} + " " : "    ";
        left += "--";
        left += option.name;
        if (option.takesValue()) {
            left += ' ';
            left += option.valueName;
        }
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        out += left + std::string(option.help) + "\n";
    }
}

}  // namespace

std::span<const Option> globalOptions() {
    return kGlobalOptions;
}

std::string toolHelp() {
    std::string out = "usage: " + std::string(kToolUsage) +
                      "\n\n"
                      "Talks to vorlan USB data-acquisition cards (0482:5749) through the vorlan\n"
                      "card library. Global options may stand before or after the command.\n\n"
                      "commands:\n";
    for (const Command* command : allCommands()) {
        std::string left = "  " + std::string(command->name);
        left.resize(10, ' ');
        out += left + std::string(command->summary) + "\n";
    }
    out += "\nglobal options:\n";
    appendOptions(kGlobalOptions, out);
    out += "\n";
    out += kExitCodes;
    out += "\nSee 'vorlan COMMAND --help' for the options of a command.\n";
    return out;
}

std::string commandHelp(const Command& command) {
    std::string out = usageLine(&command) + "\n\n" + std::string(command.description) + "\n";
    if (!command.options.empty()) {
        out += "\noptions:\n";
        appendOptions(command.options, out);
    }
    out += "\nglobal options:\n";
    appendOptions(kGlobalOptions, out);
    out += "\n";
    out += kExitCodes;
    return out;
}

std::string usageLine(const Command* command) {
    return "usage: " + std::string(command != nullptr ? command->usage : kToolUsage);
}

std::string versionText() {
    return "vorlan " VORLAN_CLI_VERSION "\n";
}

}  // namespace vorlan::cli
