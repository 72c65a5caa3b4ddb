// The cards of a long run (view, station): every card found, or those of
// the slots given, with what the run, its recordings and its readers are
// told of each.
#ifndef VORLAN_CLI_RUN_CARDS_HPP
#define VORLAN_CLI_RUN_CARDS_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command.hpp"
#include "reader_channel.hpp"
#include "recording_description.hpp"
#include "run_session.hpp"

namespace vorlan::cli {

struct RunCards {
    uint32_t count = 0;  // as given to GetZunData
    std::vector<CardChannel> channels;
    std::vector<RunCard> runCards;
    std::vector<RecordedCard> recorded;
    std::vector<std::string> names;  // identities, as text
    std::vector<CardIdentity> identities;

    // A reader for every card, started now; each reads until stopped.
    [[nodiscard]] std::vector<std::shared_ptr<ReaderChannel>> startReaders(
        const CommandContext& context) const;
    // Starts a card's reader anew after one died.
    [[nodiscard]] RunSession::ReaderStart restarter(const CommandContext& context) const;
};

// slots: as given; none: every card the library finds. Throws CliError
// when no card is found, or a slot holds none.
RunCards findRunCards(const CommandContext& context, const std::vector<unsigned>& slots,
                      uint32_t count);

}  // namespace vorlan::cli

#endif
