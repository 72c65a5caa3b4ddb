#include "channel_layout.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "errors.hpp"
#include "json_value.hpp"
#include "platform/files.hpp"

namespace vorlan::cli {

namespace {

std::string channelName(std::size_t index) {
    return "ch" + std::to_string(index);
}

// Shortest text that reads back as the same double.
std::string numberText(double value) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

}  // namespace

ChannelLayout plainLayout(unsigned channels) {
    if (channels < 1 || channels > kMostChannels) {
        throw UsageError("the channels are 1 to " + std::to_string(kMostChannels) + ", not " +
                         std::to_string(channels));
    }
    ChannelLayout layout;
    for (unsigned i = 0; i < channels; ++i) {
        layout.channels.push_back({channelName(i), "", 1.0, 0.0});
    }
    return layout;
}

ChannelLayout parseLayout(const std::string& json, const std::string& source) {
    const auto wrong = [&](const std::string& what) {
        return UsageError("the layout " + source + " " + what);
    };
    JsonValue document;
    try {
        document = parseJson(json);
    } catch (const JsonError& error) {
        throw wrong(std::string("is not JSON: ") + error.what());
    }
    const JsonObject* top = document.object();
    const JsonArray* list = nullptr;
    if (top != nullptr) {
        if (const auto found = top->find("channels"); found != top->end()) {
            list = found->second.array();
        }
    }
    if (list == nullptr) {
        throw wrong("needs a list \"channels\", one object for each channel");
    }
    if (list->empty() || list->size() > kMostChannels) {
        throw wrong("has " + std::to_string(list->size()) + " channels; 1 to " +
                    std::to_string(kMostChannels) + " are taken");
    }
    ChannelLayout layout;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const JsonObject* entry = (*list)[i].object();
        const std::string where = "channel " + std::to_string(i);
        if (entry == nullptr) {
            throw wrong(where + " is not an object");
        }
        ChannelInfo channel{channelName(i), "", 1.0, 0.0};
        const auto text = [&](const char* key, std::string& into) {
            if (const auto found = entry->find(key); found != entry->end()) {
                if (!found->second.isString()) {
                    throw wrong(where + ": \"" + key + "\" is not a text");
                }
                into = std::get<std::string>(found->second.value);
            }
        };
        const auto number = [&](const char* key, double& into) {
            if (const auto found = entry->find(key); found != entry->end()) {
                if (!found->second.isNumber() ||
                    !std::isfinite(std::get<double>(found->second.value))) {
                    throw wrong(where + ": \"" + key + "\" is not a finite number");
                }
                into = std::get<double>(found->second.value);
            }
        };
        text("name", channel.name);
        text("unit", channel.unit);
        number("scale", channel.scale);
        number("offset", channel.offset);
        layout.channels.push_back(std::move(channel));
    }
    return layout;
}

ChannelLayout readLayoutFile(const std::string& path) {
    std::ifstream file(platform::pathFromText(path), std::ios::binary);
    if (!file) {
        throw UsageError("cannot read the layout file " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseLayout(text.str(), path);
}

std::string layoutJson(const ChannelLayout& layout) {
    std::string out = "{\"channels\":[";
    for (std::size_t i = 0; i < layout.channels.size(); ++i) {
        const ChannelInfo& channel = layout.channels[i];
        out += i == 0 ? "{" : ",{";
        out += "\"name\":" + jsonQuoted(channel.name) + ",\"unit\":" + jsonQuoted(channel.unit) +
               ",\"scale\":" + numberText(channel.scale) +
               ",\"offset\":" + numberText(channel.offset) + "}";
    }
    out += "]}";
    return out;
}

}  // namespace vorlan::cli
