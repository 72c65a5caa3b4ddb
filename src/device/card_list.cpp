#include "device/card_list.hpp"

#include <algorithm>
#include <cstdlib>

namespace vorlan {

namespace {

using Field = std::array<char, CardList::kFieldLimit>;

// Converts at most `limit` bytes of `text` in the current locale. wcstombs
// stops before a character that would not fit, so no character is split.
std::size_t ConvertField(const wchar_t* text, Field& out, std::size_t limit) {
    if (text == nullptr || limit == 0) {
        return 0;
    }
    const std::size_t converted = std::wcstombs(out.data(), text, std::min(limit, out.size()));
    if (converted == static_cast<std::size_t>(-1)) {
        return 0;
    }
    return converted;
}

}  // namespace

void CardList::AppendBytes(std::span<const char> text) {
    for (const char c : text) {
        bytes_[length_++] = static_cast<uint8_t>(c);
    }
}

void CardList::Append(const wchar_t* manufacturer, const wchar_t* product) {
    constexpr std::size_t kSeparators = 2;  // the comma and the carriage return
    const std::size_t room = kCapacity - length_;
    if (room < kSeparators) {
        return;
    }
    const std::size_t budget = room - kSeparators;

    Field manufacturerText;
    Field productText;
    std::size_t manufacturerLength = ConvertField(manufacturer, manufacturerText, budget);
    std::size_t productLength = ConvertField(product, productText, budget);

    if (manufacturerLength + productLength > budget) {
        // Share the room fairly; a field that needs less leaves the rest to
        // the other.
        const std::size_t half = budget / 2;
        if (manufacturerLength > half && productLength > budget - half) {
            manufacturerLength = ConvertField(manufacturer, manufacturerText, half);
            productLength = ConvertField(product, productText, budget - manufacturerLength);
        } else if (manufacturerLength > half) {
            manufacturerLength =
                ConvertField(manufacturer, manufacturerText, budget - productLength);
        } else {
            productLength = ConvertField(product, productText, budget - manufacturerLength);
        }
    }

    AppendBytes({manufacturerText.data(), manufacturerLength});
    bytes_[length_++] = ',';
    AppendBytes({productText.data(), productLength});
    bytes_[length_++] = '\r';
}

}  // namespace vorlan
