// The card list entries FindZunDevice gives for emulated cards.
#pragma once

#include <string>

#include "virtual_card.hpp"

namespace e2e {

// hidraw lists a uhid card with an empty manufacturer string and its HID
// name as the product string.
inline std::string ListEntry(const vcard::VirtualCard& card) {
    return "," + card.Identity().name + "\r";
}

inline std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return out;
}

}  // namespace e2e
