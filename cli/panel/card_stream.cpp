/*
 * Keeps a card's values in a ring addressed by a value number that only grows, so number i sits at
 * i % capacity_ until a newer value overwrites it. Appending also notes, by the same numbers,
 * where the line breaks, where each block starts and which time it spans; these lists stay in
 * ascending order, so lookups search them by halves, and dropOldest trims them as the ring moves
 * on. ReportRate stands apart: it turns blocks into a running count of reports and fits a line to
 * it.
 */
#include "card_stream.hpp"

#include <algorithm>

#include "record_kinds.hpp"
#include "vorlan.h"

namespace vorlan::panel {

// At least 1, since every ring index is taken modulo the capacity.
CardStream::CardStream(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), ring_(capacity_) {}

void CardStream::append(uint64_t blockNumber, std::span<const int32_t> positions) {
    BlockSpan span{blockNumber, end_, {}};
    bool holeOpen = false;
    for (std::size_t position = 0; position < positions.size(); ++position) {
        const int32_t value = positions[position];
        if (value == VORLAN_VALUE_UNWRITTEN) {
            span.holes.push_back(static_cast<uint32_t>(position));
            ++holePositions_;
            // A run of holes breaks the line once.
            if (!holeOpen && (holes_.empty() || holes_.back() != end_)) {
                // A run that goes on from the block before, or follows breakLine, finds end_
                // already noted, so no break is stored twice.
                holes_.push_back(end_);
            }
            holeOpen = true;
            continue;
        }
        holeOpen = false;
        ring_[end_ % capacity_] = value;
        ++end_;
    }
    blocks_.push_back(std::move(span));
    dropOldest();
}

void CardStream::append(uint64_t blockNumber, std::span<const int32_t> positions,
                        double startSeconds, double endSeconds) {
    const uint64_t first = end_;
    append(blockNumber, positions);
    // A block of holes only gets no time span, so secondsOf never divides by a count of zero.
    if (end_ > first) {
        times_.push_back({first, end_, startSeconds, std::max(startSeconds, endSeconds)});
    }
    dropOldest();
}

CardStream CardStream::newest(std::size_t values) const {
    CardStream copy(std::min(std::max<std::size_t>(values, 1), capacity_));
    copy.end_ = end_;
    copy.holePositions_ = holePositions_;
    // copy.begin() depends on the end_ set above: with end_ 5000 and 100 values asked of a
    // capacity of 1000, copying starts at 4900.
    const uint64_t first = std::max(copy.begin(), begin());
    for (uint64_t index = first; index < end_; ++index) {
        copy.ring_[index % copy.capacity_] = value(index);
    }
    copy.holes_ = holes_;
    copy.blocks_ = blocks_;
    copy.times_ = times_;
    copy.dropOldest();
    return copy;
}

void CardStream::breakLine() {
    if (holes_.empty() || holes_.back() != end_) {
        holes_.push_back(end_);
    }
}

std::optional<double> CardStream::secondsOf(uint64_t index) const {
    if (index < begin() || index >= end_) {
        return std::nullopt;
    }
    const auto after =
        std::upper_bound(times_.begin(), times_.end(), index,
                         [](uint64_t at, const TimedSpan& span) { return at < span.firstValue; });
    if (after == times_.begin()) {
        return std::nullopt;
    }
    const TimedSpan& span = *std::prev(after);
    // The value lies after the span found, among values appended without a time.
    if (index >= span.endValue) {
        return std::nullopt;
    }
    const auto count = static_cast<double>(span.endValue - span.firstValue);
    // Counted from 1, so four values over 10 s to 12 s fall at 10.5, 11, 11.5 and 12.
    const auto k = static_cast<double>(index - span.firstValue + 1);
    return span.startSeconds + (span.endSeconds - span.startSeconds) * k / count;
}

void CardStream::dropOldest() {
    const uint64_t first = begin();
    // A hole at first itself stays, as it stands before the oldest value kept.
    while (!holes_.empty() && holes_.front() < first) {
        holes_.pop_front();
    }
    // A block stays while any of its values does.
    while (blocks_.size() > 1 && blocks_[1].firstValue <= first) {
        blocks_.pop_front();
    }
    while (!times_.empty() && times_.front().endValue <= first) {
        times_.pop_front();
    }
}

bool CardStream::holeBefore(uint64_t first, uint64_t last) const {
    const auto at = std::lower_bound(holes_.begin(), holes_.end(), first);
    return at != holes_.end() && *at <= last;
}

std::optional<ValueOrigin> CardStream::origin(uint64_t index) const {
    if (index < begin() || index >= end_ || blocks_.empty()) {
        return std::nullopt;
    }
    auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), index,
                         [](uint64_t at, const BlockSpan& span) { return at < span.firstValue; });
    if (after == blocks_.begin()) {
        return std::nullopt;
    }
    const BlockSpan& span = *std::prev(after);
    // The k-th value of a block stands at position k plus the holes before it.
    auto position = static_cast<uint32_t>(index - span.firstValue);
    // With holes at 0 and 3, value 2 of the block starts at 2, passes hole 0 to 3, then hole 3 to
    // 4.
    for (const uint32_t hole : span.holes) {
        if (hole > position) {
            break;
        }
        ++position;
    }
    return ValueOrigin{span.number, position};
}

double ReportRate::reportsOf(int32_t result, int32_t kind, std::span<const int32_t> positions) {
    std::size_t written = 0;
    std::size_t holesBefore = 0;  // holes before the last value
    std::size_t holes = 0;        // holes since the last value
    for (const int32_t value : positions) {
        if (value == VORLAN_VALUE_UNWRITTEN) {
            ++holes;
            continue;
        }
        ++written;
        // Holes count only once a value follows them; those left over at the end are judged by
        // result below.
        holesBefore += holes;
        holes = 0;
    }
    const unsigned perReport = cli::valuesPerReport(kind);
    double reports = perReport > 0 ? static_cast<double>(written) / perReport : 0.0;
    reports += static_cast<double>(holesBefore);
    if (result != VORLAN_READ_FAILURES) {
        reports += static_cast<double>(holes);
    }
    return reports;
}

void ReportRate::add(int32_t result, int32_t kind, uint64_t elapsedMicros,
                     std::span<const int32_t> positions) {
    if (!history_.empty() && elapsedMicros < history_.back().first) {
        history_.clear();  // a new reader: its clock starts again
    }
    // The count runs on even after the history is cleared, since perSecond uses only differences.
    reports_ += reportsOf(result, kind, positions);
    history_.emplace_back(elapsedMicros, reports_);
    // The oldest entry goes only when the next is itself 5 s old, so the history still covers the
    // full span.
    while (history_.size() > 2 && history_[1].first + kSpanMicros <= elapsedMicros) {
        history_.pop_front();
    }
}

double ReportRate::perSecond() const {
    if (history_.size() < 2) {
        return 0;
    }
    // The slope of the reports so far over time, fitted to every block of
    // the span: a block's time is when its call returned, a little late
    // now and then, and one late block moves a fit less than it moves the
    // difference between two ends.
    const auto [t0, r0] = history_.front();
    double meanT = 0;
    double meanR = 0;
    for (const auto& [t, r] : history_) {
        meanT += static_cast<double>(t - t0);
        meanR += r - r0;
    }
    const auto n = static_cast<double>(history_.size());
    meanT /= n;
    meanR /= n;
    double across = 0;
    double spread = 0;
    for (const auto& [t, r] : history_) {
        const double dt = static_cast<double>(t - t0) - meanT;
        across += dt * (r - r0 - meanR);
        spread += dt * dt;
    }
    // Spread is zero when all times are equal. Reports 0, 100, 200 at 0, 100000, 200000
    // microseconds give 2e7 / 2e10 * 1e6 = 1000 a second.
    return spread > 0 ? across / spread * 1e6 : 0;
}

}  // namespace vorlan::panel
