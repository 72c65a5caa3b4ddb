#include "card_list.hpp"

#include <algorithm>
#include <cstring>

namespace vorlan::cli {

CardList parseCardList(std::span<const uint8_t> list, int32_t count) {
    CardList result;
    const auto* bytes = reinterpret_cast<const char*>(list.data());
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, list.size()));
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

std::string escapeControls(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F in UTF-8 (C2 80 to C2 9F) are controls too.
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto next = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kDigits[next >> 4];
            out += kDigits[next & 0xF];
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace vorlan::cli
