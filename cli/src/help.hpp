// The help texts: the tool's own and each command's, made from the tables
// of commands, options, environment variables and exit codes. The manual
// page and the shell completion are made from the same tables.
#ifndef VORLAN_CLI_HELP_HPP
#define VORLAN_CLI_HELP_HPP

#include <span>
#include <string>
#include <string_view>

#include "args.hpp"
#include "command.hpp"

namespace vorlan::cli {

// Options every command takes, before or after the command word.
std::span<const Option> globalOptions();

// The parts of the tool's own help.
struct ToolText {
    std::string_view usage;        // the synopsis, without "usage: "
    std::string_view summary;      // what the tool is, in a few words
    std::string_view description;  // what it does
    std::string_view libraryNote;  // how --library finds a library
};
const ToolText& toolText();

std::string toolHelp();
std::string commandHelp(const Command& command);

// "usage: ..." for a command, or for the tool when command is null.
std::string usageLine(const Command* command);

std::string versionText();

// "-f, --format FORMAT" without indent, and the text the help gives it.
std::string optionTerm(const Option& option);
std::string optionText(const Option& option);

// text broken into lines of at most width characters, each led by indent
// spaces; a line break in text is kept.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width = 78);

}  // namespace vorlan::cli

#endif
