/*
 * Turns the text parameters of a settings request into typed scope settings, and writes the
 * accepted ranges out as JSON. Two strict parsers take a parameter's text as a whole or not at
 * all. The request is worked out on a copy, one parameter after another, and the first refusal
 * returns its words before the copy is stored. The channel count must be read before the trigger
 * channel, which is checked against it. The same constants bound the checks and fill the JSON.
 */
#include "settings_request.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "json_text.hpp"

namespace vorlan::panel {

namespace {

// The refusal words in applySettings spell these bounds out as digits, so a changed bound needs
// its words changed too.
constexpr uint64_t kLeastChannels = 1;
constexpr uint64_t kMostChannels = 64;
constexpr double kShortestWindow = 1;
constexpr double kLongestWindow = 60;
constexpr double kHighestRate = 10'000'000;
constexpr uint64_t kFewestColumns = 100;
constexpr uint64_t kMostColumns = 4000;

// std::from_chars takes no leading space and, for an unsigned type, no sign. It stops at the first
// character that does not fit, so the end pointer is compared as well: "12x" parses 12 but ends
// before the x and gives none. A number too large for 64 bits gives none through result.ec.
std::optional<uint64_t> number(const std::string& text) {
    uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// std::from_chars also reads "inf" and "nan" as doubles. NaN has to be stopped here, because it
// compares false with both bounds of a range check and would pass as a valid window or rate.
std::optional<double> real(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Needs at least one channel: the subtraction is unsigned and would wrap at 0. For 4 channels it
// gives "0 to 3 with 4 channels".
std::string channelsWords(unsigned channels) {
    return "0 to " + std::to_string(channels - 1) + " with " + std::to_string(channels) +
           " channels";
}

}  // namespace

std::optional<std::string> applySettings(const RequestParam& param, ScopeSettings& settings) {
    ScopeSettings changed = settings;
    if (const auto text = param("channels")) {
        const auto channels = number(*text);
        if (!channels || *channels < kLeastChannels || *channels > kMostChannels) {
            return "channels (N): a whole number from 1 to 64, not '" + *text + "'";
        }
        // The range check comes first, so narrowing from 64 bits cannot change the value.
        changed.channels = static_cast<unsigned>(*channels);
    }
    if (const auto text = param("window")) {
        const auto window = real(*text);
        if (!window || *window < kShortestWindow || *window > kLongestWindow) {
            return "window: 1 to 60 seconds, not '" + *text + "'";
        }
        changed.windowSeconds = *window;
    }
    if (const auto text = param("rate")) {
        const auto rate = real(*text);
        if (!rate || *rate <= 0 || *rate > kHighestRate) {
            return "samples/s per channel: above 0, up to 10000000, not '" + *text + "'";
        }
        changed.sampleRate = *rate;
    }
    if (const auto text = param("columns")) {
        const auto columns = number(*text);
        if (!columns || *columns < kFewestColumns || *columns > kMostColumns) {
            return "columns: a whole number from 100 to 4000, not '" + *text + "'";
        }
        changed.columns = static_cast<unsigned>(*columns);
    }
    if (const auto trigger = param("trigger")) {
        const auto mode = parseTriggerMode(*trigger);
        if (!mode) {
            return "trigger: off, auto, normal or single";
        }
        changed.trigger.mode = *mode;
    }
    if (const auto edge = param("edge")) {
        if (*edge != "rising" && *edge != "falling") {
            return "edge: rising or falling";
        }
        changed.trigger.edge = *edge == "rising" ? TriggerEdge::kRising : TriggerEdge::kFalling;
    }
    // Compared with the count in the copy, not the one in settings: a request for 2 channels and
    // trigger channel 2 is refused even if 4 channels are set now.
    if (const auto text = param("triggerChannel")) {
        const auto channel = number(*text);
        if (!channel || *channel >= changed.channels) {
            return "trigger channel: " + channelsWords(changed.channels) + ", not '" + *text + "'";
        }
        changed.trigger.channel = static_cast<unsigned>(*channel);
    } else if (changed.trigger.channel >= changed.channels) {
        // A request that only lowers the channel count can strand the trigger channel already set:
        // going from 4 channels to 2 with trigger channel 3 is refused, not moved to channel 1.
        return "trigger channel: " + channelsWords(changed.channels) + ", not " +
               std::to_string(changed.trigger.channel);
    }
    if (const auto text = param("level")) {
        const auto level = real(*text);
        if (!level) {
            return "level: a number, not '" + *text + "'";
        }
        changed.trigger.level = *level;
    }
    if (const auto text = param("pre")) {
        const auto pre = real(*text);
        // The parameter is a fraction, the words a percentage: 1.5 is answered with "not 150 %",
        // while text that is no number is quoted as it came.
        if (!pre || *pre < 0 || *pre > 1) {
            return "pre-trigger: 0 % to 100 % of the window, not " +
                   (pre ? std::to_string(std::lround(*pre * 100)) + " %" : "'" + *text + "'");
        }
        changed.trigger.preTrigger = *pre;
    }
    // The only write to the caller's settings, reached once every parameter has passed.
    settings = changed;
    return std::nullopt;
}

std::string settingRangesJson(const ScopeSettings& settings) {
    std::string out = "{\"channels\":[";
    putJsonInteger(out, kLeastChannels);
    out.push_back(',');
    putJsonInteger(out, kMostChannels);
    out.append("],\"window\":[");
    putJsonNumber(out, kShortestWindow);
    out.push_back(',');
    putJsonNumber(out, kLongestWindow);
    out.append("],\"rateMost\":");
    putJsonInteger(out, static_cast<uint64_t>(kHighestRate));
    out.append(",\"columns\":[");
    putJsonInteger(out, kFewestColumns);
    out.push_back(',');
    putJsonInteger(out, kMostColumns);
    out.append("],\"triggerChannel\":[0,");
    putJsonInteger(out, settings.channels - 1);
    out.append("],\"pre\":[0,1]}");
    return out;
}

}  // namespace vorlan::panel
