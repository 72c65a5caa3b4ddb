/*
 * Keeps running sums for each channel and turns them into figures on request, so no value is
 * stored. add may be called for any number of blocks; figures reads without clearing, so reset has
 * to start the next period.
 */
#include "channel_stats.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vorlan.h"

namespace vorlan::cli::station {

ChannelStats::ChannelStats(ChannelLayout layout)
    : layout_(std::move(layout)), sums_(layout_.size()) {}

void ChannelStats::add(std::span<const int32_t> values) {
    // Counted before the early return, so positions grow even for a layout without channels, where
    // the loop would have no sum to index.
    positions_ += values.size();
    if (sums_.empty()) {
        return;
    }
    // Value j of the block, counting its values only, is channel j % N.
    std::size_t channel = 0;
    for (const int32_t raw : values) {
        if (raw == VORLAN_VALUE_UNWRITTEN) {
            continue;
        }
        const double value = layout_.physical(channel, raw);
        Sums& sums = sums_[channel];
        // The first value sets both bounds; starting from 0 would give a false minimum for 5 and
        // 7.
        if (sums.count == 0) {
            sums.minimum = value;
            sums.maximum = value;
        } else {
            sums.minimum = std::min(sums.minimum, value);
            sums.maximum = std::max(sums.maximum, value);
        }
        ++sums.count;
        sums.sum += value;
        sums.squares += value * value;
        ++values_;
        channel = channel + 1 == sums_.size() ? 0 : channel + 1;
    }
}

std::vector<ChannelFigures> ChannelStats::figures() const {
    std::vector<ChannelFigures> out;
    out.reserve(sums_.size());
    for (const Sums& sums : sums_) {
        ChannelFigures figures;
        if (sums.count > 0) {
            const auto count = static_cast<double>(sums.count);
            figures.count = sums.count;
            figures.minimum = sums.minimum;
            figures.maximum = sums.maximum;
            figures.mean = sums.sum / count;
            // RMS about zero, not about the mean: 3 and 4 give sqrt(25 / 2), about 3.54.
            figures.rms = std::sqrt(sums.squares / count);
        }
        out.push_back(figures);
    }
    return out;
}

void ChannelStats::reset() {
    std::fill(sums_.begin(), sums_.end(), Sums{});
    values_ = 0;
    positions_ = 0;
}

}  // namespace vorlan::cli::station
