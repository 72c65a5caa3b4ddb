#include "card_list.hpp"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/console_text.hpp"

namespace vorlan::cli {

CardList parseCardList(std::span<const uint8_t> list, int32_t count) {
    CardList result;
    const auto* bytes = reinterpret_cast<const char*>(list.data());
    // memchr may not be given the null data of an empty list.
    const auto* zero =
        list.empty() ? nullptr : static_cast<const char*>(std::memchr(bytes, 0, list.size()));
    result.text.assign(bytes,
                       zero != nullptr ? static_cast<std::size_t>(zero - bytes) : list.size());
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::string_view text = result.text;
    if (std::count(text.begin(), text.end(), '\r') != static_cast<std::ptrdiff_t>(wanted) ||
        (!text.empty() && text.back() != '\r')) {
        return result;
    }
    std::string_view rest = text;
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::size_t end = rest.find('\r');
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        CardName name;
        const std::size_t comma = entry.find(',');
        if (comma == std::string_view::npos) {
            return result;  // not "manufacturer,product": no entry can be trusted
        }
        name.manufacturer = std::string(entry.substr(0, comma));
        name.product = std::string(entry.substr(comma + 1));
        name.split = entry.find(',', comma + 1) == std::string_view::npos;
        name.entry = std::string(entry);
        result.names.push_back(std::move(name));
    }
    result.splits = true;
    return result;
}

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void appendByteEscape(unsigned char byte, std::string& out) {
    switch (byte) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
    }
}

// \u009b, \u2028: a control character outside ASCII, by its code point.
void appendCodePointEscape(wchar_t wide, std::string& out) {
    const auto code = static_cast<uint32_t>(static_cast<wint_t>(wide));
    out += code > 0xFFFF ? "\\U" : "\\u";
    for (int shift = code > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) {
        out += kDigits[(code >> shift) & 0xF];
    }
}

}  // namespace

std::string escapeControls(std::string_view text) {
    // What a byte means depends on the terminal's character set: 0x9b is a
    // control (CSI) in Latin-1 but only half a character in UTF-8. So the
    // text is read character by character in the tool's encoding: on POSIX
    // the current locale, the one the library converted the names into and
    // the terminal shows; on Windows UTF-8, into which the tool turned them.
    std::string out;
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wide = 0;
        const std::size_t length = platform::readCharacter(text.substr(i), wide, state);
        if (length == 0 || length == static_cast<std::size_t>(-1) ||
            length == static_cast<std::size_t>(-2)) {
            // A zero byte, or a byte that is no character of the locale:
            // shown as its value, and the conversion starts afresh.
            appendByteEscape(static_cast<unsigned char>(text[i]), out);
            state = {};
            ++i;
            continue;
        }
        if (wide == L'\\') {
            out += "\\\\";
        } else if (std::iswcntrl(static_cast<wint_t>(wide)) != 0) {
            if (length == 1 && static_cast<unsigned char>(text[i]) < 0x80) {
                appendByteEscape(static_cast<unsigned char>(text[i]), out);
            } else {
                appendCodePointEscape(wide, out);
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace vorlan::cli
