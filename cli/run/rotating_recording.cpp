/*
 * Passes a recording's events to one RecordingFormat at a time, moving times and block numbers
 * into that piece's own. current_ is empty until a block opens the first piece; gaps, states and
 * markers that come earlier wait in early_ and are replayed in order. Only block() rotates, so a
 * piece due by time stays open until a block arrives. state_, lastNumber_ and pieceStart_ keep to
 * the whole recording's time and numbering, which lets rotate() split an open gap and start the
 * counts again.
 */
#include "rotating_recording.hpp"

#include <algorithm>

#include "steady_clock.hpp"

namespace vorlan::cli {

namespace {

int64_t utcNowMicros() {
    return utcMicrosAt(steadyMicros());
}

// States in which a card gives no block until its gap ends.
bool inGap(CardHealth health) {
    return health == CardHealth::kGone || health == CardHealth::kRestarting ||
           health == CardHealth::kEnded;
}

}  // namespace

RotatingRecording::RotatingRecording(RecordingDescription description, RotationPlan plan,
                                     OpenPiece open, UtcNow utcNow)
    : description_(std::move(description)),
      plan_(plan),
      open_(std::move(open)),
      utcNow_(utcNow != nullptr ? utcNow : &utcNowMicros) {
    // Read from the member, since the parameter has been moved from. block() indexes these lists
    // unchecked, so a card's index must be below this count.
    const std::size_t cards = description_.cards.size();
    lastNumber_.assign(cards, 0);
    numberBefore_.assign(cards, 0);
    state_.assign(cards, std::nullopt);
}

template <typename Each>
void RotatingRecording::forCards(Each&& each) {
    for (std::size_t card = 0; card < state_.size(); ++card) {
        each(card);
    }
}

void RotatingRecording::open(int64_t utcMicros, uint64_t startElapsed) {
    RecordingDescription description = description_;
    description.piece = piece_ + 1;
    description.startUtcMicros = utcMicros;
    current_ = open_(description);
    // Counted only once open_ has returned, so a piece that could not be made is not in pieces().
    ++piece_;
    pieceStart_ = startElapsed;
    std::vector<std::function<void(RecordingFormat&)>> early;
    early.swap(early_);
    for (const auto& event : early) {
        event(*current_);
    }
}

void RotatingRecording::openForEnd() {
    // With nothing waiting the factory is not called, so a recording without events makes no
    // piece.
    if (!current_ && !early_.empty()) {
        open(utcNow_(), 0);
    }
}

bool RotatingRecording::due(uint64_t elapsed) const {
    // With everyMicros at 60 s and a piece begun at 60 s, a block at 119.9 s stays and one at 120
    // s is due. The size is taken before the block is written, so a piece can pass its limit by
    // its last block. Needs current_ set.
    return (plan_.everyMicros && inPiece(elapsed) >= *plan_.everyMicros) ||
           (plan_.bytes && current_->bytes() >= *plan_.bytes);
}

RecordedState RotatingRecording::stateInPiece(const RecordedState& state) const {
    RecordedState cut = state;
    cut.sinceElapsedMicros = inPiece(state.sinceElapsedMicros);
    cut.atElapsedMicros = inPiece(state.atElapsedMicros);
    return cut;
}

void RotatingRecording::rotate(uint64_t atElapsed, int64_t utcMicros) {
    // A gap open now ends here for this piece; the next piece has the rest.
    forCards([&](std::size_t card) {
        if (state_[card] && inGap(state_[card]->health)) {
            // A gap since 50 s in a piece begun at 60 s, cut at 120 s, counts from 60 s: length 60
            // s, end 60 s.
            const uint64_t from = std::max(state_[card]->sinceElapsedMicros, pieceStart_);
            Gap gap;
            gap.slot = state_[card]->slot;
            gap.endMicros = inPiece(atElapsed);
            gap.lengthMicros = atElapsed > from ? atElapsed - from : 0;
            current_->gap(card, gap);
        }
    });
    current_->flush();
    current_->finish();
    finishedBytes_ += current_->bytes();
    current_.reset();
    // If a card's last number was 500, its block 501 becomes number 1 of the next piece.
    numberBefore_ = lastNumber_;
    open(utcMicros, atElapsed);
    forCards([&](std::size_t card) {
        if (state_[card]) {
            current_->stateChanged(card, stateInPiece(*state_[card]));
        }
    });
}

void RotatingRecording::block(std::size_t card, const Block& block, const BlockClock& clock) {
    if (!current_) {
        open(clock.utcMicros, block.elapsedMicros);
    } else if (due(block.elapsedMicros)) {
        rotate(block.elapsedMicros, clock.utcMicros);
    }
    Block piece = block;
    piece.number = block.number - numberBefore_[card];
    piece.elapsedMicros = inPiece(block.elapsedMicros);
    // Set after any rotation: rotate() copies lastNumber_ into numberBefore_, and this block there
    // would make its own number 0.
    lastNumber_[card] = block.number;
    current_->block(card, piece, clock);
}

void RotatingRecording::gap(std::size_t card, const Gap& gap) {
    if (!current_) {
        early_.emplace_back([card, gap](RecordingFormat& format) { format.gap(card, gap); });
        return;
    }
    // A gap of 30 s ending at 130 s began at 100 s; in a piece begun at 120 s it ends at 10 s and
    // is 10 s long.
    const uint64_t from = gap.endMicros > gap.lengthMicros ? gap.endMicros - gap.lengthMicros : 0;
    Gap piece = gap;
    piece.endMicros = inPiece(gap.endMicros);
    if (gap.endMicros > pieceStart_) {
        // Only the part in this piece (the piece before had the rest).
        piece.lengthMicros = gap.endMicros - std::max(from, pieceStart_);
    }
    current_->gap(card, piece);
}

void RotatingRecording::stateChanged(std::size_t card, const RecordedState& state) {
    if (card < state_.size()) {
        // Kept uncut, in the recording's time, because each later rotation cuts it to a different
        // start.
        state_[card] = state;
    }
    if (!current_) {
        early_.emplace_back(
            [card, state](RecordingFormat& format) { format.stateChanged(card, state); });
        return;
    }
    current_->stateChanged(card, stateInPiece(state));
}

void RotatingRecording::marker(const RecordedMarker& marker) {
    if (!current_) {
        early_.emplace_back([marker](RecordingFormat& format) { format.marker(marker); });
        return;
    }
    RecordedMarker piece = marker;
    piece.elapsedMicros = inPiece(marker.elapsedMicros);
    current_->marker(piece);
}

void RotatingRecording::summary(std::span<const CardSummary> cards) {
    openForEnd();
    if (current_) {
        current_->summary(cards);
    }
}

void RotatingRecording::flush() {
    if (current_) {
        current_->flush();
    }
}

void RotatingRecording::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    openForEnd();
    if (current_) {
        current_->finish();
    }
}

std::size_t RotatingRecording::bytes() const {
    // rotate() adds a piece's bytes and drops current_, while finish() keeps it, so the last piece
    // still counts, and once only.
    return finishedBytes_ + (current_ ? current_->bytes() : 0);
}

}  // namespace vorlan::cli
