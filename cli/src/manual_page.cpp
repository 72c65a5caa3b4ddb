/*
 * Builds the manual page as one string of roff markup. manualPage writes the sections in order and
 * leaves the parts to helpers: appendSynopsis for usage lines, appendText for prose and examples,
 * appendOptions for option lists. Each helper appends to the same string and leaves it at the
 * start of a line, because a roff request counts only there. Table texts pass through roffEscaped
 * just before they are appended, while the markup around them is added raw.
 */
#include "manual_page.hpp"

#include <vector>

#include "command.hpp"
#include "environment.hpp"
#include "errors.hpp"
#include "help.hpp"

namespace vorlan::cli {

namespace {

// The pieces point into text and must not outlive it. A final line break yields one more, empty
// line: "a\n" gives "a" and "".
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

bool indented(std::string_view line) {
    return line.starts_with("  ");
}

// A help text: paragraphs between blank lines; lines set in by two spaces
// (examples, lists, columns) keep their layout, "example:" is a heading.
void appendText(std::string_view text, std::string& out) {
    bool inExample = false;
    bool paragraphOpen = false;
    bool literal = false;
    // Closes an open literal block, if there is one. It also clears paragraphOpen, so that the
    // next plain line starts a paragraph of its own.
    auto endLiteral = [&] {
        if (literal) {
            out += ".fi\n.RE\n";
            literal = false;
            paragraphOpen = false;
        }
    };
    for (const std::string_view line : linesOf(text)) {
        if (line.empty()) {
            endLiteral();
            paragraphOpen = false;
            continue;
        }
        if (line == "example:" || line == "examples:") {
            endLiteral();
            out += ".PP\n\\fIExample:\\fP\n";
            paragraphOpen = false;
            inExample = true;
            continue;
        }
        // inExample stays set to the end of the text, so after an example heading even lines that
        // are not indented keep their layout.
        if (indented(line) || inExample) {
            if (!literal) {
                out += ".PP\n.RS 4\n.nf\n";
                literal = true;
            }
            // Only the two marking spaces go; deeper indentation stays, so four spaces print as
            // two within the block.
            out += roffEscaped(line.substr(indented(line) ? 2 : 0)) + "\n";
            continue;
        }
        endLiteral();
        // Further plain lines join the open paragraph, and roff fills them together.
        if (!paragraphOpen) {
            out += ".PP\n";
            paragraphOpen = true;
        }
        out += roffEscaped(line) + "\n";
    }
    endLiteral();
}

// After .TP roff takes the next line as the term and what follows as its text, so the whole term
// has to stay on one line. An option f, format with the value FORMAT gives "\fB\-f\fR,
// \fB\-\-format\fR \fIFORMAT\fR".
void appendOptions(std::span<const Option> options, std::string& out) {
    for (const Option& option : options) {
        out += ".TP\n";
        if (option.shortName != '\0') {
            out += "\\fB\\-" + std::string(1, option.shortName) + "\\fR, ";
        }
        out += "\\fB" + roffEscaped("--" + std::string(option.name)) + "\\fR";
        if (option.takesValue()) {
            out += " \\fI" + roffEscaped(option.valueName) + "\\fR";
        }
        out += "\n" + roffEscaped(optionText(option)) + "\n";
    }
}

// A usage line may give two forms ("raw read ... | raw write ..."): one line
// of the synopsis each.
void appendSynopsis(std::string_view usage, std::string& out) {
    constexpr std::string_view kTool = "vorlan ";
    constexpr std::string_view kOr = " | vorlan ";
    while (!usage.empty()) {
        // Splits only where the tool's name follows the bar, so a bar between choices inside one
        // form stays.
        const std::size_t next = usage.find(kOr);
        std::string_view form = usage.substr(0, next);
        form.remove_prefix(form.starts_with(kTool) ? kTool.size() : 0);
        out += "\\fBvorlan\\fR " + roffEscaped(form) + "\n.br\n";
        if (next == std::string_view::npos) {
            break;
        }
        // Skips " | " but keeps the tool's name, which the next round strips. In "vorlan raw read
        // | vorlan raw write" the match is at 15, and dropping 18 characters leaves "vorlan raw
        // write".
        usage.remove_prefix(next + 3);
    }
}

}  // namespace

std::string roffEscaped(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // A dot or quote is markup only at the start of a line; the zero-width \& moves it off
        // that place and prints nothing. ".a-b" becomes "\&.a\-b".
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        // Line breaks within text count too, so each of its lines gets the same guard.
        lineStart = c == '\n';
    }
    return out;
}

std::string manualPage(std::string_view date) {
    const ToolText& tool = toolText();
    // VORLAN_CLI_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    std::string out = ".TH VORLAN 1 \"" + std::string(date) +
                      "\" \"vorlan " VORLAN_CLI_VERSION
                      "\" \"User Commands\"\n.nh\n.SH NAME\nvorlan \\- " +
                      roffEscaped(tool.summary) + "\n.SH SYNOPSIS\n.ad l\n";
    appendSynopsis(tool.usage, out);
    for (const Command* command : allCommands()) {
        appendSynopsis(command->usage, out);
    }
    out += ".ad\n.SH DESCRIPTION\n";
    appendText(tool.description, out);
    appendText(tool.libraryNote, out);

    out += ".SH COMMANDS\n";
    for (const Command* command : allCommands()) {
        out += ".SS " + std::string(command->name) + "\n.PP\n\\fB" + roffEscaped(command->usage) +
               "\\fR\n";
        appendText(command->description, out);
        // Without this test a command that has no options of its own would show a bare heading.
        if (!command->options.empty()) {
            out += ".PP\n\\fIOptions:\\fP\n";
            appendOptions(command->options, out);
        }
    }
    out += ".SH OPTIONS\nThese options stand before or after the command.\n";
    appendOptions(globalOptions(), out);

    out += ".SH ENVIRONMENT\n";
    for (const EnvironmentVariable& variable : kEnvironment) {
        out += ".TP\n\\fB" + roffEscaped(variable.name) + "\\fR\n" + roffEscaped(variable.meaning) +
               "\n";
    }
    out += ".SH EXIT STATUS\n";
    for (const ExitCodeMeaning& exit : kExitCodes) {
        out +=
            ".TP\n\\fB" + std::to_string(exit.code) + "\\fR\n" + roffEscaped(exit.meaning) + "\n";
    }
    out += ".SH SEE ALSO\n\\fBvorlan-vcard\\fR(1)\n";
    return out;
}

}  // namespace vorlan::cli
