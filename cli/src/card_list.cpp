#include "card_list.hpp"

#include <string_view>

namespace vorlan::cli {

std::vector<CardName> parseCardList(std::span<const uint8_t> list, int32_t count) {
    std::vector<CardName> cards(count > 0 ? static_cast<std::size_t>(count) : 0);
    std::string_view rest(reinterpret_cast<const char*>(list.data()), list.size());
    for (CardName& card : cards) {
        const std::size_t end = rest.find('\r');
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view entry = rest.substr(0, end);
        const std::size_t comma = entry.find(',');
        card.manufacturer = std::string(entry.substr(0, comma));
        if (comma != std::string_view::npos) {
            card.product = std::string(entry.substr(comma + 1));
        }
        rest.remove_prefix(end + 1);
    }
    return cards;
}

}  // namespace vorlan::cli
