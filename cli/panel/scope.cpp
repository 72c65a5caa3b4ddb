#include "scope.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vorlan::panel {

namespace {

constexpr std::array<std::pair<std::string_view, TriggerMode>, 4> kTriggerModes = {{
    {"off", TriggerMode::kOff},
    {"auto", TriggerMode::kAuto},
    {"normal", TriggerMode::kNormal},
    {"single", TriggerMode::kSingle},
}};

}  // namespace

std::optional<TriggerMode> parseTriggerMode(std::string_view name) {
    for (const auto& [text, mode] : kTriggerModes) {
        if (text == name) {
            return mode;
        }
    }
    return std::nullopt;
}

std::string_view triggerModeName(TriggerMode mode) {
    for (const auto& [text, each] : kTriggerModes) {
        if (each == mode) {
            return text;
        }
    }
    return "off";
}

uint64_t ScopeSettings::windowSamples() const {
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(windowSeconds * sampleRate)));
}

uint64_t Scope::wholeSamples(const CardStream& stream, unsigned channels) {
    return stream.end() / channels;
}

uint64_t Scope::firstWholeSample(const CardStream& stream, unsigned channels) {
    return (stream.begin() + channels - 1) / channels;
}

void Scope::configure(const ScopeSettings& settings, const CardStream& stream) {
    settings_ = settings;
    const uint64_t window = settings_.windowSamples();
    samplesPerColumn_ = std::max<uint64_t>(1, (window + settings_.columns - 1) / settings_.columns);
    const uint64_t whole = wholeSamples(stream, settings_.channels);
    const uint64_t first = firstWholeSample(stream, settings_.channels);
    const uint64_t start = std::max(first, whole > window ? whole - window : 0);
    firstColumn_ = (start + samplesPerColumn_ - 1) / samplesPerColumn_;
    running_.clear();
    searchedTo_ = whole;
    pendingTrigger_.reset();
    lastShownEnd_ = whole;
    armed_ = true;
    capture_.reset();
    advance(stream);
}

Column Scope::makeColumn(const CardStream& stream, uint64_t firstSample, uint64_t samples) const {
    const unsigned channels = settings_.channels;
    Column column;
    column.firstSample = firstSample;
    column.samples = static_cast<uint32_t>(samples);
    column.least.assign(channels, std::numeric_limits<int32_t>::max());
    column.greatest.assign(channels, std::numeric_limits<int32_t>::min());
    column.sum.assign(channels, 0.0);
    column.squares.assign(channels, 0.0);
    uint64_t index = firstSample * channels;
    for (uint64_t sample = 0; sample < samples; ++sample) {
        for (unsigned channel = 0; channel < channels; ++channel, ++index) {
            const int32_t value = stream.value(index);
            column.least[channel] = std::min(column.least[channel], value);
            column.greatest[channel] = std::max(column.greatest[channel], value);
            const auto real = static_cast<double>(value);
            column.sum[channel] += real;
            column.squares[channel] += real * real;
        }
    }
    column.gap = stream.holeBefore(firstSample * channels, index - 1);
    return column;
}

void Scope::advance(const CardStream& stream) {
    const unsigned channels = settings_.channels;
    const uint64_t whole = wholeSamples(stream, channels);
    const uint64_t first = firstWholeSample(stream, channels);
    const uint64_t b = samplesPerColumn_;
    // Values the stream no longer keeps cannot start a column.
    if (endColumn() * b < first) {
        running_.clear();
        firstColumn_ = (first + b - 1) / b;
    }
    while ((endColumn() + 1) * b <= whole) {
        running_.push_back(makeColumn(stream, endColumn() * b, b));
    }
    const uint64_t keep = (settings_.windowSamples() + b - 1) / b + 1;
    while (running_.size() > keep) {
        running_.pop_front();
        ++firstColumn_;
    }
    if (settings_.trigger.mode != TriggerMode::kOff) {
        searchTrigger(stream, whole);
    }
}

void Scope::searchTrigger(const CardStream& stream, uint64_t whole) {
    const TriggerSettings& trigger = settings_.trigger;
    const unsigned channels = settings_.channels;
    const uint64_t window = settings_.windowSamples();
    const auto before =
        static_cast<uint64_t>(std::llround(trigger.preTrigger * static_cast<double>(window)));
    const uint64_t first = firstWholeSample(stream, channels);
    const unsigned channel = std::min(trigger.channel, channels - 1);
    uint64_t sample = std::max({searchedTo_, first + 1, lastShownEnd_ + before});
    for (; !pendingTrigger_ && armed_ && sample < whole; ++sample) {
        const int32_t last = stream.value((sample - 1) * channels + channel);
        const int32_t now = stream.value(sample * channels + channel);
        const bool crossed = trigger.edge == TriggerEdge::kRising
                                 ? last < trigger.level && now >= trigger.level
                                 : last > trigger.level && now <= trigger.level;
        if (crossed && sample >= first + before) {
            pendingTrigger_ = sample;
        }
    }
    searchedTo_ = std::max(searchedTo_, sample);

    auto show = [&](uint64_t start, std::optional<uint64_t> triggerSample) {
        ScopeWindow captured;
        captured.capture = true;
        captured.captureNumber = ++captures_;
        captured.triggerSample = triggerSample;
        captured.samplesPerColumn = samplesPerColumn_;
        for (uint64_t at = start; at < start + window; at += samplesPerColumn_) {
            captured.columns.push_back(
                makeColumn(stream, at, std::min(samplesPerColumn_, start + window - at)));
        }
        capture_ = std::move(captured);
        lastShownEnd_ = start + window;
        searchedTo_ = std::max(searchedTo_, lastShownEnd_);
    };
    if (pendingTrigger_) {
        const uint64_t start = *pendingTrigger_ - before;
        if (start < first) {
            pendingTrigger_.reset();  // its samples are gone
        } else if (whole >= start + window) {
            show(start, pendingTrigger_);
            pendingTrigger_.reset();
            if (trigger.mode == TriggerMode::kSingle) {
                armed_ = false;
            }
        }
        return;
    }
    // Auto: with no trigger for a whole window, show the last window as it is.
    if (trigger.mode == TriggerMode::kAuto && whole >= lastShownEnd_ + window &&
        whole >= first + window) {
        show(whole - window, std::nullopt);
    }
}

std::vector<ChannelStatistics> Scope::statistics() const {
    const unsigned channels = settings_.channels;
    std::vector<ChannelStatistics> statistics(channels);
    std::vector<double> sums(channels, 0.0), squares(channels, 0.0);
    auto take = [&](const Column& column) {
        for (unsigned channel = 0; channel < channels; ++channel) {
            ChannelStatistics& each = statistics[channel];
            if (each.samples == 0) {
                each.least = column.least[channel];
                each.greatest = column.greatest[channel];
            } else {
                each.least = std::min(each.least, column.least[channel]);
                each.greatest = std::max(each.greatest, column.greatest[channel]);
            }
            each.samples += column.samples;
            sums[channel] += column.sum[channel];
            squares[channel] += column.squares[channel];
        }
    };
    if (settings_.trigger.mode != TriggerMode::kOff && capture_) {
        for (const Column& column : capture_->columns) {
            take(column);
        }
    } else {
        const uint64_t shown =
            (settings_.windowSamples() + samplesPerColumn_ - 1) / samplesPerColumn_;
        const std::size_t from = running_.size() > shown ? running_.size() - shown : 0;
        for (std::size_t i = from; i < running_.size(); ++i) {
            take(running_[i]);
        }
    }
    for (unsigned channel = 0; channel < channels; ++channel) {
        ChannelStatistics& each = statistics[channel];
        if (each.samples > 0) {
            const auto n = static_cast<double>(each.samples);
            each.mean = sums[channel] / n;
            each.rms = std::sqrt(squares[channel] / n);
        }
    }
    return statistics;
}

}  // namespace vorlan::panel
