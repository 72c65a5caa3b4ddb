// A small command-line parser: long options (--name VALUE, --name=VALUE),
// short options (-n VALUE), flags, positional arguments and "--".
#ifndef VORLAN_CLI_ARGS_HPP
#define VORLAN_CLI_ARGS_HPP

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace vorlan::cli {

struct Option {
    std::string_view name;       // long name without the dashes
    char shortName = '\0';       // '\0': no short form
    std::string_view valueName;  // empty: a flag that takes no value
    std::string_view help;
    // The values it takes, where they are a list: the help names them
    // before its text, and the shell completes them.
    std::span<const std::string_view> choices{};
    // Its value names a file: the shell completes file names.
    bool takesFile = false;

    [[nodiscard]] bool takesValue() const { return !valueName.empty(); }
};

// The longest time a seconds option may give: what the tool's clock
// (std::chrono::steady_clock) can count from a start: 292 years with its
// nanoseconds. Beyond it a time would wrap and end a run at once.
inline constexpr uint64_t kLongestSeconds = static_cast<uint64_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max())
        .count());

class ParsedArgs {
  public:
    [[nodiscard]] bool has(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    // Every value a repeatable option was given, in order.
    [[nodiscard]] std::vector<std::string> values(std::string_view name) const;
    // The option's value as a number (decimal, or hexadecimal after 0x) in
    // [min, max]; fallback when the option was not given.
    [[nodiscard]] uint64_t number(std::string_view name, uint64_t fallback, uint64_t min,
                                  uint64_t max) const;
    // Every value of the option as a number in [min, max].
    [[nodiscard]] std::vector<uint64_t> numbers(std::string_view name, uint64_t min,
                                                uint64_t max) const;
    // The option's value as a number of seconds, above 0 and at most
    // kLongestSeconds.
    [[nodiscard]] std::optional<double> seconds(std::string_view name) const;

    [[nodiscard]] const std::vector<std::string>& positionals() const { return positionals_; }

  private:
    friend ParsedArgs parseArgs(std::span<const std::string>, std::span<const Option>,
                                const std::string&, bool);
    std::map<std::string, std::string, std::less<>> options_;  // flags hold ""
    std::vector<std::pair<std::string, std::string>> given_;   // every option, in order
    std::vector<std::string> positionals_;
    std::string command_;
};

// The usage error for an option that takes a number from min to max but was
// given text: the one wording of every number option's range.
UsageError numberError(std::string_view name, uint64_t min, uint64_t max, const std::string& text,
                       const std::string& command);

// Parses args against the known options. Options may stand anywhere among the
// positionals; everything after "--" is positional. A repeated option keeps
// its last value. With stopAtPositional, parsing ends at the first
// positional: it and everything after it are the positionals, unparsed
// (this finds the command word behind the global options). Throws
// UsageError naming command for an unknown option, a missing or empty
// value, or a value given to a flag.
ParsedArgs parseArgs(std::span<const std::string> args, std::span<const Option> known,
                     const std::string& command, bool stopAtPositional = false);

// "a, b or c": the values of a list, for a help or an error.
std::string orList(std::span<const std::string_view> values);

// Parses a number in [min, max]: decimal, or hexadecimal after 0x or 0X.
// Returns nullopt when text is no such number.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t min, uint64_t max);

}  // namespace vorlan::cli

#endif
