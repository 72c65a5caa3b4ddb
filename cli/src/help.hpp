// The help texts: the tool's own and each command's.
#ifndef VORLAN_CLI_HELP_HPP
#define VORLAN_CLI_HELP_HPP

#include <span>
#include <string>

#include "args.hpp"
#include "command.hpp"

namespace vorlan::cli {

// Options every command takes, before or after the command word.
std::span<const Option> globalOptions();

std::string toolHelp();
std::string commandHelp(const Command& command);

// "usage: ..." for a command, or for the tool when command is null.
std::string usageLine(const Command* command);

std::string versionText();

}  // namespace vorlan::cli

#endif
