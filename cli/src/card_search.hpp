// The cards as the loaded card library's own hidapi lists them, and the
// search that finds one card's slot again.
#ifndef VORLAN_CLI_CARD_SEARCH_HPP
#define VORLAN_CLI_CARD_SEARCH_HPP

#include <optional>
#include <vector>

#include "card_identity.hpp"
#include "card_list.hpp"
#include "library_table.hpp"

namespace vorlan::cli {

// The cards in slot order: the order in which the library's search fills
// its slots (hidapi's list, at most 16 cards). found is what the search
// before returned: a library without hidapi's functions names its cards
// "slot:N" after the slots alone, and a replug cannot be followed there.
std::vector<CardIdentity> listCards(const LibraryTable& library, int32_t found);

// Runs the library's search (FindDevice, which does not pause) and returns
// the slot card is in now, or none when it is not among the cards. The
// list is read before and after the search, and a list that changed in
// between (a card plugged in or out meanwhile) counts as not found, so the
// slot is never one the library numbered from another list.
std::optional<unsigned> searchCard(const LibraryTable& library, const CardIdentity& card);

// The manufacturer and product names of the slots, from the library's
// card list; none when the list does not split into them.
std::vector<CardName> cardNames(const LibraryTable& library);

}  // namespace vorlan::cli

#endif
