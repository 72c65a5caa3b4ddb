// vorlan list: the cards the library finds, one line per slot.
#include <array>
#include <cstdio>
#include <iostream>

#include "card_list.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "permissions_hint.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

namespace {

std::string orNone(const std::string& name) {
    return name.empty() ? "(none)" : name;
}

int runList(const CommandContext& context) {
    if (!context.args.positionals().empty()) {
        throw UsageError("list takes no arguments; see 'vorlan list --help'", "list");
    }
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE> list{};
    const int32_t count = context.library().findZunDevice(list.data());
    if (count < 0) {
        throw resultError(Call::kFindCards, count, {});
    }
    if (count == 0) {
        throw resultError(Call::kFindCards, 0, {0, 0, 0, context.simulated});
    }
    const std::vector<CardName> cards = parseCardList(list, count);
    for (std::size_t slot = 0; slot < cards.size(); ++slot) {
        std::cout << "slot " << slot << ": " << orNone(cards[slot].manufacturer) << ", "
                  << orNone(cards[slot].product) << "\n";
    }
    // Finding a card reads only sysfs; opening it needs the right to its
    // hidraw node, which a card without the udev rule gives to root alone.
    if (!context.simulated) {
        const std::string hint = permissionsHint(unopenableCardNodes("/"));
        if (!hint.empty()) {
            std::cout.flush();
            std::cerr << "vorlan: " << hint << "\n";
        }
    }
    return kExitSuccess;
}

}  // namespace

const Command kListCommand{
    "list",
    "list the cards found, one line per slot",
    "vorlan list",
    "Searches for the cards and lists them in slot order: slot, manufacturer,\n"
    "product. A name the card does not supply shows as (none).\n\n"
    "When no card is found, it says so (exit code 3). When a card's hidraw node\n"
    "exists that this user may not open, it names the node and how to fix it:\n"
    "the card is then listed, but every other command fails on it.\n\n"
    "example:\n"
    "  $ vorlan list\n"
    "  slot 0: Vorlan, DAQ card",
    {},
    runList,
};

}  // namespace vorlan::cli
