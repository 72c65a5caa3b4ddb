// What tells one card from another across a replug: the serial number
// hidapi reads from it, or, for a card without one, its device path.
//
// Slot numbers are no identity: the library fills its slots in the order
// the system lists the cards, so a card unplugged and plugged back may come
// back in another slot, and another card may move into its old one.
#ifndef VORLAN_CLI_CARD_IDENTITY_HPP
#define VORLAN_CLI_CARD_IDENTITY_HPP

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlan::cli {

struct CardIdentity {
    std::string serial;  // empty when the card gives none
    std::string path;    // the hidapi device path; changes with a replug

    // The name the output gives the card.
    [[nodiscard]] const std::string& name() const { return serial.empty() ? path : serial; }
    bool operator==(const CardIdentity&) const = default;
};

// The slot of card in cards, a list in slot order: the entry with the same
// serial number, or with the same path when card has no serial number.
std::optional<unsigned> slotOfCard(const CardIdentity& card, std::span<const CardIdentity> cards);

// A hidapi wide string as UTF-8 (wchar_t is UTF-32 on Linux, UTF-16 on
// Windows); a null pointer gives "".
std::string utf8FromWide(const wchar_t* text);

}  // namespace vorlan::cli

#endif
