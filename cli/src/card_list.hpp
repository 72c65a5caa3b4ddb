// The card list of FindZunDevice, taken apart.
#ifndef VORLAN_CLI_CARD_LIST_HPP
#define VORLAN_CLI_CARD_LIST_HPP

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorlan::cli {

struct CardName {
    std::string manufacturer;
    std::string product;
};

// Splits the first count entries "manufacturer,product\r" of list. The list
// has no terminating zero, so the buffer's size bounds it; the manufacturer
// ends at the first comma, so a product may hold commas. Entries missing
// from a short list come back with empty names.
std::vector<CardName> parseCardList(std::span<const uint8_t> list, int32_t count);

}  // namespace vorlan::cli

#endif
