// The card list of FindZunDevice, taken apart.
//
// The library writes "manufacturer,product\r" for each card, in slot order,
// and gives the number of entries. A name that itself holds a comma or a
// carriage return makes the list ambiguous: then no name is put in a slot
// that might not be its own.
#ifndef VORLAN_CLI_CARD_LIST_HPP
#define VORLAN_CLI_CARD_LIST_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::cli {

struct CardName {
    std::string manufacturer;
    std::string product;
    // The entry holds more than one comma: where the manufacturer ends is
    // unknown, and entry holds the whole text.
    bool split = true;
    std::string entry;
};

struct CardList {
    // The list has exactly count entries: names[i] is the card of slot i.
    bool splits = false;
    std::vector<CardName> names;
    // The list as the library wrote it: up to the first zero byte (the
    // caller's buffer starts zeroed) or the end of the buffer.
    std::string text;
};

// Takes list apart for count entries. The buffer must have been zeroed
// before the call, since the library writes no terminating zero.
CardList parseCardList(std::span<const uint8_t> list, int32_t count);

// The text with control characters shown as escapes (\r, \x1b, \u009b) and
// a backslash as \\, so that a name can never steer the terminal. The text is
// read in the tool's encoding (the current locale, LC_CTYPE, on POSIX;
// UTF-8 on Windows): a control is a control character of that character
// set, and a byte that is no character there shows as \xNN.
std::string escapeControls(std::string_view text);

}  // namespace vorlan::cli

#endif
