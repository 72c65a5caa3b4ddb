// vorlan: the command-line tool for vorlan data-acquisition cards. Finds the
// command word, parses its options, picks the card library and runs it.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "bash_completion.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "help.hpp"
#include "library_table.hpp"
#include "manual_page.hpp"
#include "permissions_hint.hpp"
#include "platform/console_text.hpp"
#include "platform/system_words.hpp"

namespace vorlan::cli {

namespace {

const Command& commandNamed(const std::string& name) {
    const Command* command = findCommand(name);
    if (command == nullptr) {
        throw UsageError("unknown command '" + name + "'; see 'vorlan --help' for the commands");
    }
    return *command;
}

// The first part of an error text "<what went wrong>; <what to try>",
// without any remark in parentheses.
std::string whatWentWrong(const std::string& message) {
    return message.substr(0, std::min(message.find(" ("), message.find("; ")));
}

bool isSimulated(const ParsedArgs& args) {
    const auto path = args.value("library");
    if (args.has("simulated")) {
        return true;
    }
    if (!path) {
        return false;
    }
    // The file's name, taken from the text: a path is no std::filesystem
    // path until the platform layer makes one.
    const std::size_t folder = path->find_last_of(platform::kPathSeparators);
    return path->substr(folder == std::string::npos ? 0 : folder + 1)
        .starts_with(platform::kSimulatedLibraryFile);
}

// run() has refused --simulated together with --library.
CardLibrary chooseLibrary(const ParsedArgs& args) {
    const auto path = args.value("library");
    CardLibrary library = args.has("simulated") ? CardLibrary::simulated()
                          : path                ? CardLibrary::load(*path)
                                                : CardLibrary::linked();
    // Measured values that come from no card must not pass for real ones.
    if (isSimulated(args) && !args.has("quiet")) {
        std::cerr << "vorlan: using the simulated card library (no hardware)\n";
    }
    return library;
}

// vorlan help [COMMAND]
int runHelp(const std::vector<std::string>& words) {
    if (words.size() > 2) {
        throw UsageError("help takes one command at most; see 'vorlan help help'", "help");
    }
    if (words.size() == 2 && (words[1] == "--help" || words[1] == "-h")) {
        std::cout << commandHelp(kHelpCommand);
        return kExitSuccess;
    }
    std::cout << (words.size() == 2 ? commandHelp(commandNamed(words[1])) : toolHelp());
    return kExitSuccess;
}

// The build makes the manual page and the shell completion with these;
// they are no part of the help, as no user needs them.
std::optional<int> runGenerator(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--man-page") {
        std::cout << manualPage(args[1]);
        return kExitSuccess;
    }
    if (args.size() == 1 && args[0] == "--bash-completion") {
        std::cout << bashCompletion();
        return kExitSuccess;
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& args) {
    if (const auto generated = runGenerator(args)) {
        return *generated;
    }
    // Global options may come before the command word: parse those first
    // to find it.
    const ParsedArgs leading = parseArgs(args, globalOptions(), "", true);
    const std::vector<std::string>& rest = leading.positionals();
    if (rest.empty()) {
        if (leading.has("version")) {
            std::cout << versionText();
            return kExitSuccess;
        }
        if (leading.has("help")) {
            std::cout << toolHelp();
            return kExitSuccess;
        }
        throw UsageError("no command given; see 'vorlan --help'");
    }
    if (rest[0] == kHelpCommand.name) {
        return runHelp(rest);
    }
    const Command& command = commandNamed(rest[0]);

    std::vector<Option> known(globalOptions().begin(), globalOptions().end());
    known.insert(known.end(), command.options.begin(), command.options.end());
    std::vector<std::string> tokens(args.begin(),
                                    args.end() - static_cast<std::ptrdiff_t>(rest.size()));
    tokens.insert(tokens.end(), rest.begin() + 1, rest.end());
    const ParsedArgs parsed = parseArgs(tokens, known, std::string(command.name));
    if (parsed.has("help")) {
        std::cout << commandHelp(command);
        return kExitSuccess;
    }
    if (parsed.has("version")) {
        std::cout << versionText();
        return kExitSuccess;
    }

    if (parsed.has("simulated") && parsed.has("library")) {
        throw UsageError("give --simulated or --library, not both; see 'vorlan --help'",
                         std::string(command.name));
    }
    std::optional<CardLibrary> library;
    const auto loadLibrary = [&]() -> const LibraryTable& {
        if (!library) {
            library.emplace(chooseLibrary(parsed));
        }
        return library->table();
    };
    const CommandContext context{loadLibrary, parsed, parsed.has("quiet"), isSimulated(parsed)};
    try {
        return command.run(context);
    } catch (const CliError& error) {
        // A card that is plugged in but may not be opened looks to the
        // library like no card at all: say which node and what to do.
        if (error.code() != kExitNoCard || context.simulated) {
            throw;
        }
        std::cout.flush();
        const std::string hint = permissionsHint(unopenableCardNodes("/"));
        if (hint.empty()) {
            std::cerr << "vorlan: " << error.what() << "\n";
        } else {
            // The hint is the cause and the fix: it takes the place of the
            // general advice.
            std::cerr << "vorlan: " << whatWentWrong(error.what()) << ": " << hint << "\n";
        }
        return error.code();
    }
}

}  // namespace

}  // namespace vorlan::cli

namespace {

// What went to stdout must have arrived: a failed write (a full disk,
// > /dev/full) ends with one line and exit code 5, unless an error was
// already reported.
int checkedStdout(int code) {
    using namespace vorlan::cli;
    errno = 0;
    std::cout.flush();
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout;
    if (!failed) {
        return code;
    }
    if (errno == EPIPE) {
        // Its reader went away: nothing to say (OutputClosed).
        return code == kExitSuccess ? kExitOutputClosed : code;
    }
    // A write that failed before this flush has left no errno behind.
    const std::string reason = errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "";
    if (code == kExitSuccess || code == kExitInterrupted) {
        std::cerr << "vorlan: cannot write stdout" << reason
                  << "; check where the output goes and its free space\n";
        return kExitOutputFailed;
    }
    return code;
}

int runMain(int argc, char** argv) {
    using namespace vorlan::cli;
    try {
        return run(vorlan::cli::platform::arguments(argc, argv));
    } catch (const UsageError& error) {
        // The text names what was wrong and the help to read; the usage
        // line of the command follows.
        std::cout.flush();
        std::cerr << "vorlan: " << error.what() << "\n"
                  << usageLine(findCommand(error.command())) << "\n";
        return error.code();
    } catch (const OutputClosed& error) {
        return error.code();
    } catch (const CliError& error) {
        std::cout.flush();
        std::cerr << "vorlan: " << error.what() << "\n";
        return error.code();
    } catch (const std::exception& error) {
        std::cerr << "vorlan: unexpected error: " << error.what()
                  << "; please report it with the command line that caused it\n";
        return kExitCardError;
    } catch (...) {
        std::cerr << "vorlan: unexpected error; please report it with the command line that "
                     "caused it\n";
        return kExitCardError;
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // The library converts the cards' names to text in the current locale:
    // take the user's, or every name outside ASCII lists as empty. On
    // Windows the DLL shares the tool's msvcrt.dll, whose locale stays "C"
    // as in every other host: the names are Latin-1 there for all of them.
    std::setlocale(LC_ALL, "");
#endif
    // Everything a command prints goes out at its end, so that a failed
    // write is seen with its cause.
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    vorlan::cli::platform::prepareConsole();
    return checkedStdout(runMain(argc, argv));
}
