#include "settings_request.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vorlan::panel {

namespace {

std::optional<uint64_t> number(const RequestParam& param, const char* name) {
    const auto text = param(name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    if (result.ec != std::errc() || result.ptr != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> real(const RequestParam& param, const char* name) {
    const auto text = param(name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    if (result.ec != std::errc() || result.ptr != text->data() + text->size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> applySettings(const RequestParam& param, ScopeSettings& settings) {
    ScopeSettings changed = settings;
    if (const auto channels = number(param, "channels")) {
        if (*channels < 1 || *channels > 64) {
            return "channels: 1 to 64";
        }
        changed.channels = static_cast<unsigned>(*channels);
    }
    if (const auto window = real(param, "window")) {
        if (*window < 1 || *window > 60) {
            return "window: 1 to 60 seconds";
        }
        changed.windowSeconds = *window;
    }
    if (const auto rate = real(param, "rate")) {
        if (*rate <= 0 || *rate > 10'000'000) {
            return "sample rate: above 0, up to 10^7 per second";
        }
        changed.sampleRate = *rate;
    }
    if (const auto columns = number(param, "columns")) {
        changed.columns = static_cast<unsigned>(std::clamp<uint64_t>(*columns, 100, 4000));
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
    if (const auto channel = number(param, "triggerChannel")) {
        changed.trigger.channel = static_cast<unsigned>(std::min<uint64_t>(*channel, 63));
    }
    if (const auto level = real(param, "level")) {
        changed.trigger.level = *level;
    }
    if (const auto pre = real(param, "pre")) {
        changed.trigger.preTrigger = std::clamp(*pre, 0.0, 1.0);
    }
    settings = changed;
    return std::nullopt;
}

}  // namespace vorlan::panel
