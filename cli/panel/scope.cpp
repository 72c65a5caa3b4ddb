/*
 * Reduces a card's interleaved sample stream to pixel columns of extremes and sums, and cuts
 * trigger captures from the same stream. configure() sets the column grid and the trigger state,
 * then calls advance(), which is to be called again as the stream grows. advance() builds the
 * finished columns, sums them into chunks, trims what has left the window and then looks for a
 * trigger. Captures are built from the stream itself, not from the running columns, so their
 * samples must still be kept there. statistics() reads only the stored totals and needs no stream.
 */
#include "scope.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vorlan::panel {

namespace {

// Both lookups read this table, so a name and its mode convert back and forth. The match is exact:
// "Auto" is not found.
constexpr std::array<std::pair<std::string_view, TriggerMode>, 4> kTriggerModes = {{
    {"off", TriggerMode::kOff},
    {"auto", TriggerMode::kAuto},
    {"normal", TriggerMode::kNormal},
    {"single", TriggerMode::kSingle},
}};

// Adds column `from` to the running totals of `into` (of the same channels).
void addColumn(Column& into, const Column& from) {
    const std::size_t channels = from.least.size();
    // An empty total has no per-channel vectors yet, so the first column is copied whole rather
    // than indexed into.
    if (into.samples == 0) {
        into = from;
        return;
    }
    for (std::size_t channel = 0; channel < channels; ++channel) {
        into.least[channel] = std::min(into.least[channel], from.least[channel]);
        into.greatest[channel] = std::max(into.greatest[channel], from.greatest[channel]);
        into.sum[channel] += from.sum[channel];
        into.squares[channel] += from.squares[channel];
    }
    into.samples += from.samples;
    into.gap = into.gap || from.gap;
}

// The statistics of every channel from the totals of a stretch of columns.
std::vector<ChannelStatistics> statisticsOf(const Column& totals, unsigned channels) {
    std::vector<ChannelStatistics> statistics(channels);
    // With no samples the vectors may be empty and n would be zero, so every channel keeps its
    // zero defaults.
    if (totals.samples == 0) {
        return statistics;
    }
    const auto n = static_cast<double>(totals.samples);
    for (unsigned channel = 0; channel < channels; ++channel) {
        ChannelStatistics& each = statistics[channel];
        each.least = totals.least[channel];
        each.greatest = totals.greatest[channel];
        each.samples = totals.samples;
        each.mean = totals.sum[channel] / n;
        // This is the root of the mean square about zero, not about the mean, so a constant offset
        // counts in it.
        each.rms = std::sqrt(totals.squares[channel] / n);
    }
    return statistics;
}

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
    // 5 s at 3000 samples per second gives 15000. The minimum of 1 keeps window - 1 in
    // searchTrigger() from wrapping.
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(windowSeconds * sampleRate)));
}

uint64_t Scope::wholeSamples(const CardStream& stream, unsigned channels) {
    // Rounds down, leaving out a sample whose later channels have not come: with 8 channels, end
    // 8005 gives 1000.
    return stream.end() / channels;
}

uint64_t Scope::firstWholeSample(const CardStream& stream, unsigned channels) {
    // Rounds up, because a sample that lost its first channels is not whole: with 8 channels,
    // begin 8001 gives 1001.
    return (stream.begin() + channels - 1) / channels;
}

void Scope::configure(const ScopeSettings& settings, const CardStream& stream) {
    settings_ = settings;
    const uint64_t window = settings_.windowSamples();
    // Rounding up keeps the window within settings_.columns columns: for 1000 columns, 15000
    // samples give 15 per column and 15001 give 16. Both columns and channels must be nonzero, as
    // they are divisors.
    samplesPerColumn_ = std::max<uint64_t>(1, (window + settings_.columns - 1) / settings_.columns);
    const uint64_t whole = wholeSamples(stream, settings_.channels);
    const uint64_t first = firstWholeSample(stream, settings_.channels);
    const uint64_t start = std::max(first, whole > window ? whole - window : 0);
    // Columns lie on absolute multiples of samplesPerColumn_, so the start moves up to the next
    // multiple.
    firstColumn_ = (start + samplesPerColumn_ - 1) / samplesPerColumn_;
    running_.clear();
    chunks_.clear();
    firstChunk_ = 0;
    // Samples already in the stream fill the running view but are not searched for a trigger.
    // captures_ is not reset, so capture numbers go on rising across new settings.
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
    // The loop has left index one past the column's last value, hence index - 1.
    column.gap = stream.holeBefore(firstSample * channels, index - 1);
    const auto timeOf = [&](uint64_t sample) {
        return stream.secondsOf(sample * channels)
            .value_or(static_cast<double>(sample) / settings_.sampleRate);
    };
    column.seconds = timeOf(firstSample);
    column.lastSeconds = samples > 0 ? timeOf(firstSample + samples - 1) : column.seconds;
    return column;
}

void Scope::advance(const CardStream& stream) {
    const unsigned channels = settings_.channels;
    const uint64_t whole = wholeSamples(stream, channels);
    const uint64_t first = firstWholeSample(stream, channels);
    const uint64_t b = samplesPerColumn_;
    // Values the stream no longer keeps cannot start a column.
    if (endColumn() * b < first) {
        // The next column would begin with lost samples, and running_ must stay contiguous because
        // column c is found at c - firstColumn_. So all is dropped and restarted at the first full
        // column: with b = 15 and first = 1000, that is column 67, from sample 1005.
        running_.clear();
        chunks_.clear();
        firstColumn_ = (first + b - 1) / b;
    }
    while ((endColumn() + 1) * b <= whole) {
        running_.push_back(makeColumn(stream, endColumn() * b, b));
        // A chunk is summed up when its last column comes, if all its
        // columns are in hand.
        const uint64_t last = endColumn() - 1;
        // For the first 63 columns this unsigned subtraction wraps; the test of last + 1 below
        // keeps that value from being used.
        const uint64_t chunkStart = last + 1 - kChunkColumns;
        // Column 127 completes chunk 1, columns 64 to 127. If firstColumn_ is 70, that chunk is
        // skipped and its columns are only ever added singly.
        if ((last + 1) % kChunkColumns == 0 && last + 1 >= kChunkColumns &&
            chunkStart >= firstColumn_) {
            if (chunks_.empty()) {
                firstChunk_ = chunkStart / kChunkColumns;
            }
            Column chunk;
            for (uint64_t c = chunkStart; c <= last; ++c) {
                addColumn(chunk, running_[c - firstColumn_]);
            }
            chunks_.push_back(std::move(chunk));
        }
    }
    // One column more than the window needs: 1001 for 15000 samples at 15 per column.
    const uint64_t keep = (settings_.windowSamples() + b - 1) / b + 1;
    while (running_.size() > keep) {
        running_.pop_front();
        ++firstColumn_;
    }
    // A chunk goes as soon as its first column is trimmed, since its total can't be split;
    // statistics() then adds its remaining columns one by one.
    while (!chunks_.empty() && firstChunk_ * kChunkColumns < firstColumn_) {
        chunks_.pop_front();
        ++firstChunk_;
    }
    if (settings_.trigger.mode != TriggerMode::kOff) {
        searchTrigger(stream, whole);
    }
}

void Scope::searchTrigger(const CardStream& stream, uint64_t whole) {
    const TriggerSettings& trigger = settings_.trigger;
    const unsigned channels = settings_.channels;
    const uint64_t window = settings_.windowSamples();
    // At 100 % the trigger is the window's last sample: it stays in it.
    const uint64_t before = std::min(
        static_cast<uint64_t>(std::llround(trigger.preTrigger * static_cast<double>(window))),
        window - 1);
    const uint64_t first = firstWholeSample(stream, channels);
    const unsigned channel = std::min(trigger.channel, channels - 1);
    // The search resumes where it stopped, needs a kept predecessor to compare with, and leaves
    // room for the pre-trigger part after the last capture, so captures don't overlap.
    uint64_t sample = std::max({searchedTo_, first + 1, lastShownEnd_ + before});
    for (; !pendingTrigger_ && armed_ && sample < whole; ++sample) {
        const int32_t last = stream.value((sample - 1) * channels + channel);
        const int32_t now = stream.value(sample * channels + channel);
        // The previous sample must be strictly on the far side of the level, so a signal resting
        // on it does not fire again. Rising at 32768, the step 32767 to 32768 fires, but 32768 to
        // 32769 does not.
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
        // These columns count from the capture's start, not from the running grid, and the last
        // may be short: 15001 samples at 16 per column end in one of 9.
        for (uint64_t at = start; at < start + window; at += samplesPerColumn_) {
            captured.columns.push_back(
                makeColumn(stream, at, std::min(samplesPerColumn_, start + window - at)));
        }
        Column totals;
        for (const Column& column : captured.columns) {
            addColumn(totals, column);
        }
        captured.statistics = statisticsOf(totals, channels);
        capture_ = std::move(captured);
        lastShownEnd_ = start + window;
        searchedTo_ = std::max(searchedTo_, lastShownEnd_);
    };
    // A trigger can wait over several advance() calls for the rest of its window: with 1500 of
    // 15000 samples before it, 13500 must have come, itself included. The return below also holds
    // back an auto capture meanwhile.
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
        // This moves lastShownEnd_ to whole, so another untriggered capture needs a full window of
        // new samples.
        show(whole - window, std::nullopt);
    }
}

std::vector<ChannelStatistics> Scope::statistics() const {
    const unsigned channels = settings_.channels;
    // Until the first capture exists, a triggered mode falls through to the running view's
    // figures.
    if (settings_.trigger.mode != TriggerMode::kOff && capture_) {
        return capture_->statistics;
    }
    const uint64_t shown = (settings_.windowSamples() + samplesPerColumn_ - 1) / samplesPerColumn_;
    const uint64_t from =
        running_.size() > shown ? endColumn() - shown : firstColumn_;  // absolute column numbers
    const uint64_t end = endColumn();
    Column totals;
    uint64_t c = from;
    while (c < end) {
        // A chunk serves only if it starts at c, ends within the window and is still held. For
        // columns 100 to 1099, 100 to 127 are added singly, chunks 2 to 16 cover 128 to 1087, and
        // the last 12 are single again.
        const bool chunkStarts = c % kChunkColumns == 0 && c + kChunkColumns <= end &&
                                 !chunks_.empty() && c / kChunkColumns >= firstChunk_ &&
                                 c / kChunkColumns < firstChunk_ + chunks_.size();
        if (chunkStarts) {
            addColumn(totals, chunks_[c / kChunkColumns - firstChunk_]);
            c += kChunkColumns;
        } else {
            addColumn(totals, running_[c - firstColumn_]);
            ++c;
        }
    }
    return statisticsOf(totals, channels);
}

}  // namespace vorlan::panel
