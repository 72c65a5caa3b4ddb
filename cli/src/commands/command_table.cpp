#include <array>

#include "command.hpp"
#include "errors.hpp"

namespace vorlan::cli {

namespace {

constexpr std::array kCommands = {
    &kListCommand,    &kReadCommand,   &kRecordCommand, &kViewCommand, &kStationCommand,
    &kCollectCommand, &kSensorCommand, &kParamCommand,  &kRawCommand,  &kHelpCommand};

}  // namespace

// The run function is null, so whoever dispatches must handle help without calling it.
const Command kHelpCommand{
    "help",
    "show the help of the tool or of a command",
    "vorlan help [COMMAND]",
    "Shows the help of the tool, or of COMMAND: the same text as\n"
    "'vorlan COMMAND --help'.\n\n"
    "example:\n"
    "  $ vorlan help record",
    {},
    nullptr,
};

const Option kSlotOption{"slot", 's', "N", "the card's slot, 0 to 15 (default 0)"};

std::span<const Command* const> allCommands() {
    return kCommands;
}

const Command* findCommand(std::string_view name) {
    // Matched here and not through the table, so the reader can be started by name while
    // allCommands() leaves it out.
    if (name == kReaderCommand.name) {
        return &kReaderCommand;
    }
    for (const Command* command : kCommands) {
        if (command->name == name) {
            return command;
        }
    }
    return nullptr;
}

unsigned slotOf(const ParsedArgs& args) {
    return static_cast<unsigned>(args.number("slot", 0, 0, kLastSlot));
}

}  // namespace vorlan::cli
