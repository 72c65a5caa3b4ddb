/*
 * Turns a run's events into rows of one recording, with times relative to its first block and
 * block numbers counted per card, and hands them to the format. Every write passes through
 * guarded(), so the first CliError is kept and later events are dropped. Rows mark the recording
 * unflushed, and roundDone() flushes them once per round; finish() comes last.
 */
#include "recorder.hpp"

#include <algorithm>

#include "steady_clock.hpp"

namespace vorlan::cli {

Recorder::Recorder(std::unique_ptr<RecordingFormat> format, UtcAt utcAt)
    : format_(std::move(format)), utcAt_(utcAt), ownClock_(utcAt != nullptr) {}

uint64_t Recorder::elapsed(uint64_t atMicros) const {
    // Both are unsigned, so an earlier moment would wrap to a huge value; it gives 0 instead, as
    // does any moment before the first block.
    return start_ && atMicros > *start_ ? atMicros - *start_ : 0;
}

// Catches CliError alone: any other exception reaches the caller.
template <typename Write>
void Recorder::guarded(Write&& write) {
    if (error_ || finished_) {
        return;
    }
    try {
        write();
    } catch (const CliError& failure) {
        error_ = failure;
    }
}

void Recorder::block(const RunBlock& block) {
    guarded([&] {
        if (!start_) {
            start_ = block.atMicros;
        }
        if (numberBase_.size() <= block.card) {
            numberBase_.resize(block.card + 1);
        }
        std::optional<uint64_t>& base = numberBase_[block.card];
        if (!base) {
            // With a first block numbered 41 the base is 40, so 41 is written as 1 and 43 as 3: a
            // skipped number stays visible.
            base = block.block.number - 1;
        }
        Block numbered = block.block;
        numbered.number = block.block.number - *base;
        numbered.elapsedMicros = block.atMicros > *start_ ? block.atMicros - *start_ : 0;
        // The run's reading of the wall clock, unless a test gives its own.
        const int64_t utc =
            ownClock_ || block.utcMicros == 0 ? utcAt(block.atMicros) : block.utcMicros;
        format_->block(block.card, numbered, {block.atMicros, utc});
        // Reached only when the write did not throw, so a failed block is not counted.
        ++blocks_;
        values_ += static_cast<uint64_t>(
            std::count_if(numbered.values.begin(), numbered.values.end(), isWritten));
        unflushed_ = true;
    });
}

void Recorder::gap(const RunGap& gap) {
    guarded([&] {
        Gap row;
        row.slot = gap.slot;
        row.endMicros = start_ && gap.toMicros > *start_ ? gap.toMicros - *start_ : 0;
        row.lengthMicros = gap.toMicros > gap.fromMicros ? gap.toMicros - gap.fromMicros : 0;
        row.cause = gapCauseName(gap.cause);
        format_->gap(gap.card, row);
        unflushed_ = true;
    });
}

void Recorder::stateChanged(const StateChange& change) {
    guarded([&] {
        format_->stateChanged(change.card, {change.health, change.before, change.slot,
                                            elapsed(change.sinceMicros), elapsed(change.atMicros)});
        unflushed_ = true;
    });
}

void Recorder::marker(const RunMarker& marker) {
    guarded([&] {
        format_->marker({elapsed(marker.atMicros),
                         {marker.atMicros, utcAt(marker.atMicros)},
                         marker.text,
                         marker.source});
        unflushed_ = true;
    });
}

void Recorder::roundDone() {
    guarded([&] {
        if (unflushed_) {
            format_->flush();
            unflushed_ = false;
        }
    });
}

void Recorder::ended(std::span<const CardSummary> cards) {
    guarded([&] {
        format_->summary(cards);
        // Flushes whatever unflushed_ says, since the summary does not set it.
        format_->flush();
        unflushed_ = false;
    });
}

void Recorder::finish() {
    guarded([&] { format_->finish(); });
    // Set even when closing failed; after an earlier error the format's finish() is not called at
    // all.
    finished_ = true;
}

}  // namespace vorlan::cli
