#include "card_search.hpp"

#include <hidapi.h>

namespace vorlan::cli {

namespace {

constexpr unsigned short kVendorId = VORLAN_VENDOR_ID;
constexpr unsigned short kProductId = VORLAN_PRODUCT_ID;

}  // namespace

std::vector<CardIdentity> listCards(const LibraryTable& library) {
    std::vector<CardIdentity> cards;
    hid_device_info* const list = library.hidEnumerate(kVendorId, kProductId);
    for (const hid_device_info* at = list; at != nullptr && cards.size() < VORLAN_SLOT_COUNT;
         at = at->next) {
        cards.push_back({utf8FromWide(at->serial_number), at->path != nullptr ? at->path : ""});
    }
    library.hidFreeEnumeration(list);
    return cards;
}

std::optional<unsigned> searchCard(const LibraryTable& library, const CardIdentity& card) {
    const std::vector<CardIdentity> before = listCards(library);
    const int32_t found = library.findDevice();
    const std::vector<CardIdentity> after = listCards(library);
    if (found <= 0 || before != after || static_cast<std::size_t>(found) != after.size()) {
        return std::nullopt;
    }
    return slotOfCard(card, after);
}

}  // namespace vorlan::cli
