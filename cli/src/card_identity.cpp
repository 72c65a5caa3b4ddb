/*
 * Finds a card's slot by comparing identities, and converts wide strings to the UTF-8 those
 * identities hold. The conversion reads one code point at a time, joining surrogate pairs where
 * wchar_t has 16 bits, and encodes it in one to four bytes.
 */
#include "card_identity.hpp"

#include <cstdint>
#include <type_traits>

namespace vorlan::cli {

std::optional<unsigned> slotOfCard(const CardIdentity& card, std::span<const CardIdentity> cards) {
    for (std::size_t slot = 0; slot < cards.size(); ++slot) {
        // A card without a serial number matches only entries that have none either, so a shared
        // path alone does not match it to a card that has one.
        const bool same = card.serial.empty()
                              ? cards[slot].serial.empty() && cards[slot].path == card.path
                              : cards[slot].serial == card.serial;
        if (same) {
            return static_cast<unsigned>(slot);
        }
    }
    return std::nullopt;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void putUtf8(std::string& out, char32_t code) {
    // Lone surrogates and values past the Unicode range have no valid UTF-8 form.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = kReplacement;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string utf8FromWide(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(*at));
        // Reading at[1] stays inside the string: *at is not the terminator, and a terminator in
        // at[1] fails the range test.
        if constexpr (sizeof(wchar_t) == 2) {
            // A UTF-16 surrogate pair; a lone half becomes U+FFFD.
            if (code >= 0xD800 && code <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
                ++at;
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) +
                       (static_cast<char32_t>(static_cast<uint16_t>(*at)) - 0xDC00);
            }
        }
        putUtf8(out, code);
    }
    return out;
}

}  // namespace vorlan::cli
