// vorlan list: the cards the library finds, one line per slot.
#include <array>
#include <cstdio>
#include <iostream>

#include "card_list.hpp"
#include "card_search.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "permissions_hint.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

namespace {

std::string orNone(const std::string& name) {
    return name.empty() ? "(none)" : escapeControls(name);
}

// Falls back in two steps: when the list as a whole could not be split, names[slot] is not
// touched, and when only this entry could not, the entry is shown whole. Once splits is true,
// names must hold an entry for each slot below the count.
std::string slotLine(std::size_t slot, const CardList& list) {
    std::string line = "slot " + std::to_string(slot) + ": ";
    if (!list.splits) {
        return line + "(name unknown)";
    }
    const CardName& name = list.names[slot];
    if (!name.split) {
        // An entry such as "A, B,C" could be split in two ways, so it stays in one piece instead
        // of being guessed at.
        return line + escapeControls(name.entry) + " (a name holds a comma)";
    }
    return line + orNone(name.manufacturer) + ", " + orNone(name.product);
}

int runList(const CommandContext& context) {
    if (!context.args.positionals().empty()) {
        throw UsageError("list takes no arguments; see 'vorlan list --help'", "list");
    }
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE> list{};
    // The return value is both the number of cards and, below zero, an error code; the array is
    // read only after both failing cases are ruled out.
    const int32_t count = context.library().findZunDevice(list.data());
    if (count < 0) {
        throw resultError(Call::kFindCards, count, {});
    }
    if (count == 0) {
        // Zero cards is no library error, yet it ends the command through the same kind of
        // exception; the last field passes on whether the library is simulated.
        throw resultError(Call::kFindCards, 0, {0, 0, 0, context.simulated});
    }
    const CardList cards = parseCardList(list, count);
    // This only warns: the loop below still prints a line for each slot, with the name given as
    // unknown.
    if (!cards.splits) {
        std::cerr << "vorlan: warning: the card list does not split into " << count
                  << (count == 1 ? " entry" : " entries")
                  << " of manufacturer,product (a name holds a comma or a carriage return), so "
                     "no slot is given a name; the list reads: "
                  << escapeControls(cards.text) << "\n";
    }
    // The identity read and record write for each card, from hidapi's own
    // list (which fills the slots in the same order as the search above).
    const std::vector<CardIdentity> identities = context.library().hidEnumerate != nullptr
                                                     ? listCards(context.library(), count)
                                                     : std::vector<CardIdentity>{};
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(count); ++slot) {
        std::cout << slotLine(slot, cards);
        // Guards against fewer identities than count, as when hidEnumerate is missing and there
        // are none; such a line ends after the names.
        if (slot < identities.size()) {
            const CardIdentity& card = identities[slot];
            std::cout << "; "
                      << (card.serial.empty() ? "no serial number"
                                              : "serial " + escapeControls(card.serial))
                      << ", path " << escapeControls(card.path);
        }
        std::cout << "\n";
    }
    // Finding a card reads only sysfs; opening it needs the right to its
    // hidraw node, which a card without the udev rule gives to root alone.
    if (!context.simulated) {
        // The check looks at real device nodes under the root, which say nothing about simulated
        // cards.
        const std::string hint = permissionsHint(unopenableCardNodes("/"));
        if (!hint.empty()) {
            // Puts the list out before the hint, so the two stay in order where they share a
            // terminal.
            std::cout.flush();
            std::cerr << "vorlan: " << hint << "\n";
        }
    }
    // Nodes that cannot be opened leave the exit code at success, since the search itself worked.
    return kExitSuccess;
}

}  // namespace

const Command kListCommand{
    "list",
    "list the cards found, one line per slot",
    "vorlan list",
    "Searches for the cards and lists them in slot order: slot, manufacturer,\n"
    "product, then the card's serial number and hidapi path. read and record\n"
    "name each card by its serial number (the card column), or by its path\n"
    "when it has none, and follow it by that name when a replug moves it to\n"
    "another slot. A name the card does not supply shows as (none); control\n"
    "characters in a name show as escapes (\\x1b). When a name holds a comma or\n"
    "a carriage return, the list the library gives cannot be taken apart with\n"
    "certainty: such names are shown whole, or not at all, with a warning,\n"
    "and never in another card's slot.\n\n"
#ifdef _WIN32
    "When no card is found, it says so (exit code 3), and where Windows shows\n"
    "the cards it sees.\n\n"
    "example:\n"
    "  > vorlan list\n"
    "  slot 0: Vorlan, DAQ card; serial 0042A1, path \\\\?\\HID#VID_0482&PID_5749#...",
#else
    "When no card is found, it says so (exit code 3). When a card's hidraw node\n"
    "exists that this user may not open, it names the node and how to fix it:\n"
    "the card is then listed, but every other command fails on it.\n\n"
    "example:\n"
    "  $ vorlan list\n"
    "  slot 0: Vorlan, DAQ card; serial 0042A1, path /dev/hidraw3",
#endif
    {},
    runList,
};

}  // namespace vorlan::cli
