/*
 * Builds the JSON text that describes one recording and the path it belongs at; it opens and
 * writes no file itself. The object grows in one string in a fixed key order, with texts passed
 * through jsonQuoted and numbers added bare.
 */
#include "description_file.hpp"

#include "json_value.hpp"
#include "utc_text.hpp"

namespace vorlan::cli {

std::string descriptionPath(const std::string& path) {
    return path + ".json";
}

std::string descriptionJson(const RecordingDescription& description, std::string_view format,
                            const std::vector<std::string>& columns) {
    std::string out = "{\"layout_version\":" + std::to_string(kDescriptionLayoutVersion);
    out += ",\"vorlan_version\":" + jsonQuoted(description.version);
    out += ",\"format\":" + jsonQuoted(format);
    out += ",\"start_utc\":" + jsonQuoted(utcText(description.startUtcMicros));
    out += ",\"start_utc_us\":" + std::to_string(description.startUtcMicros);
    out += ",\"count\":" + std::to_string(description.count);
    out += ",\"piece\":" + std::to_string(description.piece);
    // The layout file's own form, {"channels":[...]}, without its braces.
    const std::string layout = layoutJson(description.layout);
    out += ',';
    // Dropping the first and last character turns {"channels":[]} into "channels":[], which joins
    // this object's own members. This needs layoutJson to return one object with nothing after its
    // closing brace.
    out += std::string_view(layout).substr(1, layout.size() - 2);
    out += ",\"cards\":[";
    for (std::size_t i = 0; i < description.cards.size(); ++i) {
        const RecordedCard& card = description.cards[i];
        // The comma goes before each element but the first, so an empty list comes out as [].
        out += i == 0 ? "{" : ",{";
        out += "\"identity\":" + jsonQuoted(card.name);
        out += ",\"serial\":" + jsonQuoted(card.serial);
        out += ",\"path\":" + jsonQuoted(card.path);
        out += ",\"manufacturer\":" + jsonQuoted(card.manufacturer);
        out += ",\"product\":" + jsonQuoted(card.product);
        out += ",\"slot\":" + std::to_string(card.slot) + "}";
    }
    out += "],\"columns\":[";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        out += i == 0 ? "" : ",";
        out += jsonQuoted(columns[i]);
    }
    out += "]}\n";
    return out;
}

}  // namespace vorlan::cli
