#include "card_search.hpp"

#include <hidapi.h>

#include <array>
#include <string>

namespace vorlan::cli {

namespace {

constexpr unsigned short kVendorId = VORLAN_VENDOR_ID;
constexpr unsigned short kProductId = VORLAN_PRODUCT_ID;

}  // namespace

std::vector<CardIdentity> listCards(const LibraryTable& library, int32_t found) {
    std::vector<CardIdentity> cards;
    if (library.hidEnumerate == nullptr || library.hidFreeEnumeration == nullptr) {
        for (int32_t slot = 0; slot < found; ++slot) {
            cards.push_back({"", "slot:" + std::to_string(slot)});
        }
        return cards;
    }
    hid_device_info* const list = library.hidEnumerate(kVendorId, kProductId);
    for (const hid_device_info* at = list; at != nullptr && cards.size() < VORLAN_SLOT_COUNT;
         at = at->next) {
        // The strings are copied into cards, which lets the hidapi list be freed below.
        cards.push_back({utf8FromWide(at->serial_number), at->path != nullptr ? at->path : ""});
    }
    library.hidFreeEnumeration(list);
    return cards;
}

std::optional<unsigned> searchCard(const LibraryTable& library, const CardIdentity& card) {
    if (library.hidEnumerate == nullptr) {
        return slotOfCard(card, listCards(library, library.findDevice()));
    }
    const std::vector<CardIdentity> before = listCards(library, 0);
    const int32_t found = library.findDevice();
    const std::vector<CardIdentity> after = listCards(library, found);
    // The counts must agree as well: if the search found 2 cards and the list holds 3, an index in
    // the list need not be the library's slot.
    if (found <= 0 || before != after || static_cast<std::size_t>(found) != after.size()) {
        return std::nullopt;
    }
    return slotOfCard(card, after);
}

std::vector<CardName> cardNames(const LibraryTable& library) {
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE> list{};
    const int32_t count = library.findZunDevice(list.data());
    if (count <= 0) {
        return {};
    }
    const CardList cards = parseCardList(list, count);
    return cards.splits ? cards.names : std::vector<CardName>{};
}

}  // namespace vorlan::cli
