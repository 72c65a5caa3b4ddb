// The environment variables that the tool and the card libraries it loads
// read, for the help and the manual page.
#ifndef VORLAN_CLI_ENVIRONMENT_HPP
#define VORLAN_CLI_ENVIRONMENT_HPP

#include <array>
#include <string_view>

namespace vorlan::cli {

struct EnvironmentVariable {
    std::string_view name;
    std::string_view meaning;
};

// Each is read once, when the library that reads it is loaded.
inline constexpr std::array<EnvironmentVariable, 4> kEnvironment = {{
    {"VORLAN_SIMULATED_CARDS",
     "the number of cards of the simulated card library, 0 to 16 (default 1), in slots 0 "
     "upwards"},
    {"VORLAN_SIMULATED_CLOCK",
     "'virtual' runs the simulated cards on a virtual clock, as the tests do: the 1000 ms "
     "read time-out and the 2000 ms search pause take no time; unset, they keep real time, a "
     "report every millisecond"},
    {"VORLAN_SIMULATED_FAULTS",
     "faults for each simulated card to show (see the section \"A simulated card\" of the "
     "project's README)"},
    {"VORLAN_DEBUG",
     "1 makes the card library write a line to stderr for each search, open and close, "
     "each report it rejects and why, each wait that ran out and each failed read or write"},
}};

}  // namespace vorlan::cli

#endif
