// A stand-in card library for the tool's tests of card names: it has the
// nine exports, and FindZunDevice lists the names that VORLAN_TEST_NAMES
// picks, converted from wide characters in the current locale as the real
// library converts a card's strings. The other functions find no card.
#include <array>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "vorlan.h"

namespace {

struct NameSet {
    std::string_view name;
    int32_t count;
    std::array<const wchar_t*, 4> strings;  // manufacturer, product, ...
};

constexpr NameSet kNameSets[] = {
    {"plain", 2, {L"Vorlan", L"Card 1", L"Vorlan", L"Card 2"}},
    {"umlaut", 1, {L"K\u00fchler", L"Me\u00dfkarte"}},
    {"comma", 2, {L"Maker, Inc.", L"Card", L"Vorlan", L"Card 2"}},
    {"return", 2, {L"Vorlan", L"Card\r1", L"Vorlan", L"Card 2"}},
    {"escape", 1, {L"\x1b[2J", L"Card\x07"}},
    {"c1", 1, {L"Vorlan\u009b2J", L"K\u00fchler\u0085"}},
};

// wcstombs in the current locale; a string it cannot convert lists as
// empty, as the real library lists it.
void append(const wchar_t* text, uint8_t*& at) {
    const std::size_t length = std::wcstombs(reinterpret_cast<char*>(at), text, 100);
    if (length != static_cast<std::size_t>(-1)) {
        at += length;
    }
}

}  // namespace

extern "C" {

VORLAN_API int32_t FindDevice(void) {
    return 0;
}

VORLAN_API int32_t FindZunDevice(uint8_t* list) {
    const char* wanted = std::getenv("VORLAN_TEST_NAMES");
    for (const NameSet& set : kNameSets) {
        if (wanted == nullptr || set.name != wanted) {
            continue;
        }
        uint8_t* at = list;
        for (int32_t card = 0; card < set.count; ++card) {
            append(set.strings[2 * static_cast<std::size_t>(card)], at);
            *at++ = ',';
            append(set.strings[2 * card + 1], at);
            *at++ = '\r';
        }
        return set.count;
    }
    return 0;
}

VORLAN_API int32_t OpenZunDevice(uint16_t) {
    return VORLAN_NO_CARD;
}
VORLAN_API int32_t CloseZunDevice(uint16_t) {
    return 0;
}
VORLAN_API int32_t GetZunData(uint16_t, int32_t*, uint32_t, int32_t*, int32_t*, int32_t*) {
    return VORLAN_NO_CARD;
}
VORLAN_API int32_t ZunSencer(uint8_t*, int32_t*) {
    return VORLAN_NO_CARD;
}
VORLAN_API int32_t SetZunParam(uint16_t, uint8_t, const uint8_t*) {
    return VORLAN_NO_CARD;
}
VORLAN_API int32_t GetZunOnce(uint16_t, int32_t*) {
    return VORLAN_NO_CARD;
}
VORLAN_API int32_t SetZunOnce(uint16_t, const uint8_t*) {
    return VORLAN_NO_CARD;
}

}  // extern "C"
