// Exit codes of the tool and the exception that carries one to main().
#ifndef VORLAN_CLI_ERRORS_HPP
#define VORLAN_CLI_ERRORS_HPP

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_words.hpp"

namespace vorlan::cli {

// What each means is kExitCodes below.
enum ExitCode : int {
    kExitSuccess = 0,
    kExitCardError = 1,
    kExitUsage = 2,
    kExitNoCard = 3,
    kExitLibrary = 4,
    kExitOutputFailed = 5,
    kExitBroker = 6,
    kExitInterrupted = 130,   // 128 + SIGINT, as shells say
    kExitOutputClosed = 141,  // 128 + SIGPIPE, as shells say
};

struct ExitCodeMeaning {
    ExitCode code;
    std::string_view meaning;
};

// The one table of exit codes, which the help and the manual page show.
inline constexpr std::array<ExitCodeMeaning, 9> kExitCodes = {{
    {kExitSuccess, "success"},
    {kExitCardError, "the card or the library reported an error"},
    {kExitUsage, "usage error (bad option or argument)"},
    {kExitNoCard, "no card found, or the card could not be opened"},
    {kExitLibrary, "the card library could not be loaded"},
    {kExitOutputFailed, platform::kOutputFailedMeaning},
    {kExitBroker,
     "the MQTT broker refused the connection at the start (or collect --list could not reach it)"},
    {kExitInterrupted, platform::kInterruptedMeaning},
    {kExitOutputClosed, "the output's reader went away (a closed pipe, | head): ended quietly"},
}};

// An error that ends the run. The text is "<what went wrong>; <what to try>";
// main() prefixes "vorlan: " and returns the exit code.
class CliError : public std::runtime_error {
  public:
    CliError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    [[nodiscard]] ExitCode code() const { return code_; }

  private:
    ExitCode code_;
};

// The reader of the output went away (a closed pipe: | head -1). It had
// what it wanted, so nothing is said: the run ends at once, its readers
// with it, and the tool with kExitOutputClosed, the code a shell shows for
// a program that SIGPIPE ended (which is how list, sensor and the other
// commands writing a few lines end on such a pipe).
class OutputClosed : public CliError {
  public:
    OutputClosed() : CliError(kExitOutputClosed, "the output's reader went away") {}
};

// A bad command line, and the command it concerns (empty: the tool
// itself). Its text ends by naming the help to read.
class UsageError : public CliError {
  public:
    UsageError(const std::string& message, std::string command = {})
        : CliError(kExitUsage, message), command_(std::move(command)) {}
    [[nodiscard]] const std::string& command() const { return command_; }

  private:
    std::string command_;
};

}  // namespace vorlan::cli

#endif
