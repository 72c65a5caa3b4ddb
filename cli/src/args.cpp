/*
 * Turns an argument list into options and positionals, then hands option values out as text,
 * numbers or seconds. parseArgs makes one pass from left to right and fills two stores: a map with
 * the last value of each option, and a list of every occurrence in order. The getters of
 * ParsedArgs only read these stores, and they convert on request, so a malformed number is
 * reported by the getter that asks for it and not by parseArgs. Bad input ends in a UsageError
 * that carries the command's name.
 */
#include "args.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "errors.hpp"

namespace vorlan::cli {

namespace {

// Matches the whole name, so abbreviations are unknown options. The pointer leads into the
// caller's table and is good only as long as that table.
const Option* findLong(std::span<const Option> known, std::string_view name) {
    for (const Option& option : known) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const Option* findShort(std::span<const Option> known, char name) {
    for (const Option& option : known) {
        if (option.shortName != '\0' && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

// Divides kLongestSeconds for the error text in seconds(): with a nanosecond clock, 9223372036 /
// 31557600 gives 292 in whole years.
constexpr uint64_t kSecondsPerYear = 31'557'600;  // 365.25 days

std::string where(const std::string& command) {
    return command.empty() ? std::string("vorlan") : "vorlan " + command;
}

}  // namespace

// Builds the error without throwing it, so each caller throws it itself.
UsageError numberError(std::string_view name, uint64_t min, uint64_t max, const std::string& text,
                       const std::string& command) {
    return {"--" + std::string(name) + " takes a number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not '" + text + "'; see '" + where(command) + " --help'",
            command};
}

bool ParsedArgs::has(std::string_view name) const {
    return options_.contains(name);
}

// A flag that was given yields an empty string, not nullopt.
std::optional<std::string> ParsedArgs::value(std::string_view name) const {
    const auto found = options_.find(name);
    if (found == options_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Reads given_ because options_ keeps only the last value of a repeated option.
std::vector<std::string> ParsedArgs::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [option, text] : given_) {
        if (option == name) {
            found.push_back(text);
        }
    }
    return found;
}

// Only the last value is parsed: after "x" and then "5" the result is 5. The fallback is returned
// without a range check, so it may lie outside [min, max] to mark an absent option.
uint64_t ParsedArgs::number(std::string_view name, uint64_t fallback, uint64_t min,
                            uint64_t max) const {
    const auto text = value(name);
    if (!text) {
        return fallback;
    }
    const auto parsed = parseNumber(*text, min, max);
    if (!parsed) {
        throw numberError(name, min, max, *text, command_);
    }
    return *parsed;
}

// Unlike number(), one bad value among several throws here, even when a later one is good. An
// option that was not given yields an empty list.
std::vector<uint64_t> ParsedArgs::numbers(std::string_view name, uint64_t min, uint64_t max) const {
    std::vector<uint64_t> found;
    for (const std::string& text : values(name)) {
        const auto parsed = parseNumber(text, min, max);
        if (!parsed) {
            throw numberError(name, min, max, text, command_);
        }
        found.push_back(*parsed);
    }
    return found;
}

std::optional<double> ParsedArgs::seconds(std::string_view name) const {
    const auto text = value(name);
    if (!text) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod stops at the first character it can't use, so end must reach the end of the text:
    // "1.5" passes, "5s" does not.
    const double parsed = std::strtod(text->c_str(), &end);
    // NaN fails both comparisons; infinity is above the limit.
    if (text->empty() || end != text->c_str() + text->size() || !(parsed > 0) ||
        !(parsed <= static_cast<double>(kLongestSeconds))) {
        throw UsageError("--" + std::string(name) +
                             " takes a number of seconds above 0 and at most " +
                             std::to_string(kLongestSeconds) + " (" +
                             std::to_string(kLongestSeconds / kSecondsPerYear) +
                             " years, as far as the clock counts), not '" + *text + "'; see '" +
                             where(command_) + " --help'",
                         command_);
    }
    return parsed;
}

ParsedArgs parseArgs(std::span<const std::string> args, std::span<const Option> known,
                     const std::string& command, bool stopAtPositional) {
    ParsedArgs parsed;
    parsed.command_ = command;
    const std::string hint = "; see '" + where(command) + " --help'";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto here = args.begin() + static_cast<std::ptrdiff_t>(i);
        if (arg == "--") {
            // Appends, since positionals may have been collected before the "--", which is itself
            // dropped.
            parsed.positionals_.insert(parsed.positionals_.end(), here + 1, args.end());
            break;
        }
        // "-" alone is a positional: it names stdin or stdout.
        if (arg.size() < 2 || arg[0] != '-') {
            if (stopAtPositional) {
                // Overwrites nothing: in this mode the first positional ends the loop, so the list
                // is still empty.
                parsed.positionals_.assign(here, args.end());
                break;
            }
            parsed.positionals_.push_back(arg);
            continue;
        }

        const Option* option = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown;
        if (arg[1] == '-') {
            const std::string_view body = std::string_view(arg).substr(2);
            // Only the first '=' splits: "--name=a=b" gives the value "a=b". Without one, equals
            // is npos and substr takes the whole body.
            const std::size_t equals = body.find('=');
            option = findLong(known, body.substr(0, equals));
            shown = "--" + std::string(body.substr(0, equals));
            if (equals != std::string_view::npos) {
                inlineValue = std::string(body.substr(equals + 1));
            }
        } else {
            option = findShort(known, arg[1]);
            shown = arg.substr(0, 2);
            // The rest of a short option is its value: "-n5" gives "5", and "-n=5" gives "=5".
            // Flags therefore can't be bundled, as the second letter would count as a value and be
            // refused.
            if (arg.size() > 2) {
                inlineValue = arg.substr(2);
            }
        }
        if (option == nullptr) {
            throw UsageError("unknown option '" + shown + "'" += hint, command);
        }
        // Both forms are stored under the long name, so "-n" and its long form override each other
        // and the getters need only one name.
        const std::string key(option->name);
        if (!option->takesValue()) {
            if (inlineValue) {
                throw UsageError("option '" + shown + "' takes no value" += hint, command);
            }
            parsed.options_[key] = "";
            parsed.given_.emplace_back(key, "");
            continue;
        }
        if (inlineValue) {
            parsed.options_[key] = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, even one that starts with a dash,
            // and moves i past it so that it isn't parsed again.
            parsed.options_[key] = args[++i];
        } else {
            throw UsageError("option '" + shown + "' needs a value (" +
                                 std::string(option->valueName) + ")" += hint,
                             command);
        }
        // An empty FILE or PATH would name no file, and an empty number or
        // name no value: said here, before it can reach a system call.
        if (parsed.options_[key].empty()) {
            throw UsageError("option '" + shown + "' needs a value (" +
                                 std::string(option->valueName) +
                                 "), not an empty one ('')" += hint,
                             command);
        }
        // Recorded only after the empty check, so the last entry for a key in given_ equals the
        // one in options_.
        parsed.given_.emplace_back(key, parsed.options_[key]);
    }
    return parsed;
}

std::string orList(std::span<const std::string_view> values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += i + 1 == values.size() ? " or " : ", ";
        }
        text += values[i];
    }
    return text;
}

std::optional<uint64_t> parseNumber(std::string_view text, uint64_t min, uint64_t max) {
    int base = 10;
    // "0x" alone is too short for this branch; it is read as decimal and refused at the 'x'. A
    // leading zero does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t number = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no spaces and takes no sign for an unsigned type, so " 5", "+5" and "-5"
    // fail. A number too large for 64 bits sets error instead of wrapping, and stop short of end
    // refuses trailing text such as "12ms".
    const auto [stop, error] = std::from_chars(text.data(), end, number, base);
    if (text.empty() || error != std::errc() || stop != end || number < min || number > max) {
        return std::nullopt;
    }
    return number;
}

}  // namespace vorlan::cli
