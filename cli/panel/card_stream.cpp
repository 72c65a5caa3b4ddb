/*
 * Keeps the newest values of one card in a ring indexed by a running value count, with two deques
 * beside it: the value indices that holes stand before, and one span per block with its own holes.
 * append fills all three, then trims both deques to what the ring still holds. Both stay in rising
 * order, which the binary searches in holeBefore and origin rely on.
 */
#include "card_stream.hpp"

#include <algorithm>

#include "vorlan.h"

namespace vorlan::panel {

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
                // When the block before ended in a hole, back() already equals end_, so a run
                // across two blocks gives one entry too.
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

void CardStream::dropOldest() {
    const uint64_t first = begin();
    while (!holes_.empty() && holes_.front() < first) {
        holes_.pop_front();
    }
    // A block stays while any of its values does.
    while (blocks_.size() > 1 && blocks_[1].firstValue <= first) {
        blocks_.pop_front();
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
    // A block without values shares firstValue with the block after it; taking the last match
    // picks the one that holds the value.
    auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), index,
                         [](uint64_t at, const BlockSpan& span) { return at < span.firstValue; });
    if (after == blocks_.begin()) {
        return std::nullopt;
    }
    const BlockSpan& span = *std::prev(after);
    // The k-th value of a block stands at position k plus the holes before it.
    auto position = static_cast<uint32_t>(index - span.firstValue);
    // With holes at 0 and 2, value 1 starts at position 1, and each hole moves it on by one, to 3.
    for (const uint32_t hole : span.holes) {
        if (hole > position) {
            break;
        }
        ++position;
    }
    return ValueOrigin{span.number, position};
}

}  // namespace vorlan::panel
