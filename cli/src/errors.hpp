// Exit codes of the tool and the exception that carries one to main().
#ifndef VORLAN_CLI_ERRORS_HPP
#define VORLAN_CLI_ERRORS_HPP

#include <stdexcept>
#include <string>
#include <utility>

namespace vorlan::cli {

// One table in the help and the README; keep the three in step.
enum ExitCode : int {
    kExitSuccess = 0,
    kExitCardError = 1,      // the card or the library reported an error
    kExitUsage = 2,          // bad option or argument
    kExitNoCard = 3,         // no card found, or it could not be opened
    kExitLibrary = 4,        // the card library could not be loaded
    kExitOutputFailed = 5,   // the output could not be written
    kExitInterrupted = 130,  // stopped by Ctrl-C or SIGTERM (128 + SIGINT, as shells say)
};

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
