// Finding the cards of a run and the words that start a reader for each:
// what read, record and view share.
#ifndef VORLAN_CLI_READER_START_HPP
#define VORLAN_CLI_READER_START_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command.hpp"
#include "reader_channel.hpp"

namespace vorlan::cli {

// What every reader of a run is told.
struct ReaderPlan {
    uint32_t count = 0;              // as given to GetZunData
    std::optional<uint64_t> blocks;  // per card; none: until stopped
};

// The cards of slots, as the library's search finds them now, without their
// readers. Throws CliError for a slot that holds no card.
std::vector<CardChannel> findCards(const LibraryTable& library, const std::vector<unsigned>& slots,
                                   uint32_t count, bool simulated);

// The words that start a card's reader: the same card library as this run,
// and the card by its identity. `again`: a reader started anew for a card
// whose reader died, which looks for its card once a second when it is not
// there, instead of ending as one that found no card at the start does.
std::vector<std::string> readerArgs(const CommandContext& context, const ReaderPlan& plan,
                                    const CardIdentity& card, bool again = false);

}  // namespace vorlan::cli

#endif
