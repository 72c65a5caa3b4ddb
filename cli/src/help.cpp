#include "help.hpp"

#include <algorithm>
#include <array>

#include "environment.hpp"
#include "errors.hpp"
#include "platform/system_words.hpp"

namespace vorlan::cli {

namespace {

constexpr std::array kGlobalOptions = {
    Option{"simulated", '\0', "", "use the simulated card library (no hardware needed)"},
    Option{
        "library", '\0', "NAME", "use the card library NAME instead of the linked one", {}, true},
    Option{"quiet", 'q', "", "print errors only: no notes and no progress"},
    Option{"help", 'h', "", "show this help"},
    Option{"version", 'V', "", "show the version"},
};

constexpr ToolText kToolText{
    "vorlan [--simulated | --library NAME] [--quiet] COMMAND [OPTIONS] [ARGUMENTS]",
    "command-line tool for vorlan USB data-acquisition cards",
    "Talks to vorlan USB data-acquisition cards (0482:5749) through the vorlan\n"
    "card library. Global options may stand before or after the command.",
    platform::kLibraryNote,
};

constexpr std::size_t kOptionColumn = 28;
constexpr std::size_t kEnvironmentIndent = 6;

// An option without a short name gets four more spaces, the width of "-q, ", so that the long
// names stand under each other.
void appendOptions(std::span<const Option> options, std::string& out) {
    for (const Option& option : options) {
        std::string left = (option.shortName != '\0' ? "  " : "      ") + optionTerm(option);
        // Pads to the text column but keeps at least two spaces: "  -q, --quiet" grows from 13 to
        // 28 characters, while a term of 30 becomes 32 and its text starts further right.
        left.resize(std::max<std::size_t>(left.size() + 2, kOptionColumn), ' ');
        out += left + optionText(option) + "\n";
    }
}

void appendEnvironment(std::string& out) {
    out += "environment:\n";
    for (const EnvironmentVariable& variable : kEnvironment) {
        out += "  " + std::string(variable.name) + "\n";
        out += wrapped(variable.meaning, kEnvironmentIndent);
    }
}

void appendExitCodes(std::string& out) {
    out += "exit codes:\n";
    for (const ExitCodeMeaning& exit : kExitCodes) {
        std::string code = std::to_string(exit.code);
        // Right-aligns the code in five columns: 0 gets four spaces, 130 gets two. A code longer
        // than five characters would make the unsigned subtraction wrap around.
        code.insert(0, 5 - code.size(), ' ');
        out += code + "  " + std::string(exit.meaning) + "\n";
    }
}

}  // namespace

std::span<const Option> globalOptions() {
    return kGlobalOptions;
}

const ToolText& toolText() {
    return kToolText;
}

// Gives "-q, --quiet" for a flag with a short name and "--library NAME" for an option that takes a
// value and has none.
std::string optionTerm(const Option& option) {
    std::string term;
    if (option.shortName != '\0') {
        term += std::string{'-', option.shortName, ','} + " ";
    }
    term += "--" + std::string(option.name);
    if (option.takesValue()) {
        term += " " + std::string(option.valueName);
    }
    return term;
}

std::string optionText(const Option& option) {
    if (option.choices.empty()) {
        return std::string(option.help);
    }
    return orList(option.choices) + (option.help.empty() ? "" : " ") + std::string(option.help);
}

// Breaks text at spaces and newlines into lines of at most width columns, indent included. A word
// too long for a line is not split but stands on its own line, over the width. Each line ends in a
// newline, and empty text gives an empty string.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::string line;
    auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    while (!text.empty()) {
        const std::size_t space = text.find_first_of(" \n");
        const std::string_view word = text.substr(0, space);
        // The 1 is the space before the word. With indent 6, width 78 and a line of 60 characters,
        // a word of 11 still fits and one of 12 starts a new line.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            flush();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        // The last word has to leave the loop here: npos + 1 wraps to 0, so remove_prefix would
        // take nothing away and the loop would not end.
        if (space == std::string_view::npos) {
            break;
        }
        if (text[space] == '\n') {
            flush();
        }
        text.remove_prefix(space + 1);
    }
    // Text that ends in a newline has flushed its last line already; without this check it would
    // gain a line of bare indent.
    if (!line.empty()) {
        flush();
    }
    return out;
}

std::string toolHelp() {
    std::string out = "usage: " + std::string(kToolText.usage) + "\n\n" +
                      std::string(kToolText.description) + "\n\ncommands:\n";
    for (const Command* command : allCommands()) {
        std::string left = "  " + std::string(command->name);
        // resize also cuts, so a command name needs at most seven characters to stay whole with a
        // space before its summary.
        left.resize(10, ' ');
        out += left + std::string(command->summary) + "\n";
    }
    out += "\nglobal options:\n";
    appendOptions(kGlobalOptions, out);
    out += "\n" + std::string(kToolText.libraryNote) + "\n\n";
    appendEnvironment(out);
    out += "\n";
    appendExitCodes(out);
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
    appendExitCodes(out);
    return out;
}

// A null command stands for the tool itself and gives its general usage.
std::string usageLine(const Command* command) {
    return "usage: " + std::string(command != nullptr ? command->usage : kToolText.usage);
}

std::string versionText() {
    // The pieces join as adjacent literals, so VORLAN_CLI_VERSION must expand to a quoted string.
    return "vorlan " VORLAN_CLI_VERSION "\n";
}

}  // namespace vorlan::cli
