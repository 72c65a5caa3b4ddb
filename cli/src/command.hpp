// A subcommand of the tool: its options, its help and what it runs.
#ifndef VORLAN_CLI_COMMAND_HPP
#define VORLAN_CLI_COMMAND_HPP

#include <functional>
#include <span>
#include <string_view>

#include "args.hpp"
#include "library_table.hpp"

namespace vorlan::cli {

struct CommandContext {
    // The card library, loaded at the first use: a command checks its
    // command line first, so a usage error loads nothing and prints no note.
    std::function<const LibraryTable&()> library;
    const ParsedArgs& args;
    bool quiet;      // --quiet: no notes or progress on stderr, errors only
    bool simulated;  // the cards are the simulated library's, not this machine's
};

struct Command {
    std::string_view name;
    std::string_view summary;      // one line in the tool's help
    std::string_view usage;        // the synopsis, without "usage: "
    std::string_view description;  // the rest of the command's help
    std::span<const Option> options;
    int (*run)(const CommandContext& context);  // returns the exit code
};

extern const Command kListCommand;
extern const Command kReadCommand;
extern const Command kSensorCommand;
extern const Command kParamCommand;
extern const Command kRawCommand;
extern const Command kRecordCommand;
extern const Command kViewCommand;
extern const Command kStationCommand;
extern const Command kCollectCommand;
// One card's reader process for read and record; found by name, never listed.
extern const Command kReaderCommand;
// Shows help; it needs no card library (run is null).
extern const Command kHelpCommand;

// In the order the tool's help lists them.
std::span<const Command* const> allCommands();
const Command* findCommand(std::string_view name);

// The library takes slot indices above 16 as 16, a slot that never holds a
// card; the tool refuses them instead.
inline constexpr unsigned kLastSlot = VORLAN_SLOT_COUNT - 1;

// The --slot option every per-card command takes, and its value.
extern const Option kSlotOption;
unsigned slotOf(const ParsedArgs& args);

}  // namespace vorlan::cli

#endif
