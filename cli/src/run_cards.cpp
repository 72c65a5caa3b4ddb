#include "run_cards.hpp"

#include "card_search.hpp"
#include "reader_process.hpp"
#include "reader_start.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

RunCards findRunCards(const CommandContext& context, const std::vector<unsigned>& wanted,
                      uint32_t count) {
    const LibraryTable& library = context.library();
    std::vector<unsigned> slots = wanted;
    if (slots.empty()) {
        const int32_t found = library.findDevice();
        if (found < 0) {
            throw resultError(Call::kFindCards, found, {});
        }
        if (found == 0) {
            throw resultError(Call::kFindCards, 0, {0, 0, 0, context.simulated});
        }
        for (unsigned slot = 0; slot < static_cast<unsigned>(found); ++slot) {
            slots.push_back(slot);
        }
    }
    RunCards cards;
    cards.count = count;
    cards.channels = findCards(library, slots, count, context.simulated);
    const std::vector<CardName> names = cardNames(library);
    for (const CardChannel& channel : cards.channels) {
        std::string manufacturer;
        std::string product;
        if (channel.slot < names.size()) {
            const CardName& name = names[channel.slot];
            manufacturer = name.split ? name.manufacturer : std::string();
            product = name.split ? name.product : name.entry;
        }
        const std::string identity = channel.card.name();
        cards.runCards.push_back({channel.card, channel.slot, manufacturer, product});
        cards.recorded.push_back({identity, channel.slot, channel.card.serial, channel.card.path,
                                  manufacturer, product});
        cards.names.push_back(identity);
        cards.identities.push_back(channel.card);
    }
    return cards;
}

std::vector<std::shared_ptr<ReaderChannel>> RunCards::startReaders(
    const CommandContext& context) const {
    const ReaderPlan plan{count, std::nullopt};
    std::vector<std::shared_ptr<ReaderChannel>> readers;
    readers.reserve(identities.size());
    for (const CardIdentity& card : identities) {
        readers.push_back(ReaderProcess::start(readerArgs(context, plan, card)));
    }
    return readers;
}

RunSession::ReaderStart RunCards::restarter(const CommandContext& context) const {
    const ReaderPlan plan{count, std::nullopt};
    return [&context, plan, cards = identities](std::size_t card) {
        return std::unique_ptr<ReaderChannel>(
            ReaderProcess::start(readerArgs(context, plan, cards[card], true)));
    };
}

}  // namespace vorlan::cli
