// Finding the cards of a run and starting a reader process for each: what
// read, record and view share.
#ifndef VORLAN_CLI_READER_START_HPP
#define VORLAN_CLI_READER_START_HPP

#include <string>
#include <vector>

#include "acquisition.hpp"
#include "command.hpp"

namespace vorlan::cli {

// The cards of plan.slots, as the library's search finds them now. Throws
// CliError for a slot that holds no card.
std::vector<CardChannel> findCards(const LibraryTable& library, const AcquisitionPlan& plan);

// The words that start a card's reader: the same card library as this
// run, and the card by its identity.
std::vector<std::string> readerArgs(const CommandContext& context, const AcquisitionPlan& plan,
                                    const CardIdentity& card);

}  // namespace vorlan::cli

#endif
