// vorlan: the command-line tool for vorlan data-acquisition cards. Finds the
// command word, parses its options, picks the card library and runs it.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "args.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "help.hpp"
#include "library_table.hpp"
#include "permissions_hint.hpp"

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
    return args.has("simulated") ||
           (path &&
            std::filesystem::path(*path).filename().string().starts_with("libvorlan-simulated.so"));
}

CardLibrary chooseLibrary(const ParsedArgs& args, const std::string& command) {
    const auto path = args.value("library");
    if (args.has("simulated") && path) {
        throw UsageError("give --simulated or --library, not both; see 'vorlan --help'", command);
    }
    CardLibrary library = args.has("simulated") ? CardLibrary::simulated()
                          : path                ? CardLibrary::load(*path)
                                                : CardLibrary::linked();
    // Measured values that come from no card must not pass for real ones.
    if (isSimulated(args) && !args.has("quiet")) {
        std::cerr << "vorlan: using the simulated card library (no hardware)\n";
    }
    return library;
}

int run(const std::vector<std::string>& args) {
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
    if (rest[0] == "help") {
        if (rest.size() > 2) {
            throw UsageError("help takes one command at most; see 'vorlan --help'");
        }
        std::cout << (rest.size() == 2 ? commandHelp(commandNamed(rest[1])) : toolHelp());
        return kExitSuccess;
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

    const CardLibrary library = chooseLibrary(parsed, std::string(command.name));
    const CommandContext context{library.table(), parsed, parsed.has("quiet"), isSimulated(parsed)};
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

int main(int argc, char** argv) {
    using namespace vorlan::cli;
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        // One line: the text names what was wrong and the help to read.
        std::cerr << "vorlan: " << error.what() << "\n";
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
