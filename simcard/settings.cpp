/*
 * Reads the card count and clock settings from text, falling back to a usable value plus a
 * complaint when the text is not understood. Unset and empty texts give the defaults silently.
 * Text quoted in a complaint is escaped first.
 */
#include "settings.hpp"

#include <array>
#include <cstdio>

namespace vorlan::simcard {

std::string Escaped(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and print as more than two
        // hex digits.
        const auto byte = static_cast<unsigned char>(c);
        // Doubling keeps a typed "\x1B" distinct from an escaped byte.
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            // Backslash, x, two digits and the terminating null.
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
            shown += hex.data();
        }
    }
    return shown;
}

CardsSetting ParseCards(const char* text) {
    if (text == nullptr || *text == '\0') {
        return {};
    }
    // Digits only; the value saturates, so a number of any length above 16
    // is still a number above 16.
    std::size_t wanted = 0;
    bool number = true;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            number = false;
            break;
        }
        // Growth stops once above 16, so the value never exceeds 169 and cannot overflow: "999"
        // stays at 99.
        wanted = wanted > kMostCards ? wanted : wanted * 10 + static_cast<std::size_t>(*c - '0');
    }
    if (number && wanted <= kMostCards) {
        return {wanted, ""};
    }
    // "20" gives 16 cards, "2x" gives 1.
    CardsSetting setting{number ? kMostCards : kDefaultCards, ""};
    setting.complaint = "VORLAN_SIMULATED_CARDS=" + Escaped(text) +
                        " is not a number of cards from 0 to " + std::to_string(kMostCards) +
                        "; using " + std::to_string(setting.cards);
    return setting;
}

ClockSetting ParseClock(const char* text) {
    if (text == nullptr || *text == '\0' || std::string_view(text) == "real") {
        return {};
    }
    if (std::string_view(text) == "virtual") {
        return {Clock::virtualClock, ""};
    }
    return {Clock::real, "VORLAN_SIMULATED_CLOCK=" + Escaped(text) +
                             R"( is not "real" or "virtual"; using the real clock)"};
}

}  // namespace vorlan::simcard
