#include "reader_start.hpp"

#include "card_search.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

std::vector<CardChannel> findCards(const LibraryTable& library, const std::vector<unsigned>& slots,
                                   uint32_t count, bool simulated) {
    const int32_t found = library.findDevice();
    const std::vector<CardIdentity> cards = listCards(library, found);
    std::vector<CardChannel> wanted;
    for (const unsigned slot : slots) {
        if (found <= 0) {
            throw resultError(Call::kOpen, found < 0 ? found : VORLAN_NO_CARD,
                              {slot, count, 0, simulated});
        }
        // A slot past the cards found holds none, as the library's open
        // says of it.
        if (slot >= static_cast<unsigned>(found)) {
            throw resultError(Call::kOpen, VORLAN_NO_CARD_IN_SLOT, {slot, count, 0, simulated});
        }
        if (slot >= cards.size()) {
            throw resultError(Call::kOpen, VORLAN_OPEN_FAILED, {slot, count, 0, simulated});
        }
        wanted.push_back({cards[slot], slot, nullptr});
    }
    return wanted;
}

std::vector<std::string> readerArgs(const CommandContext& context, const ReaderPlan& plan,
                                    const CardIdentity& card, bool again) {
    std::vector<std::string> words{"--quiet"};
    if (context.args.has("simulated")) {
        words.emplace_back("--simulated");
    }
    if (const auto library = context.args.value("library")) {
        words.insert(words.end(), {"--library", *library});
    }
    words.insert(words.end(), {std::string(kReaderCommand.name), "--card-path", card.path,
                               "--count", std::to_string(plan.count)});
    if (!card.serial.empty()) {
        words.insert(words.end(), {"--card-serial", card.serial});
    }
    if (again) {
        words.emplace_back("--again");
    }
    if (plan.blocks) {
        words.insert(words.end(), {"--blocks", std::to_string(*plan.blocks)});
    }
    return words;
}

}  // namespace vorlan::cli
