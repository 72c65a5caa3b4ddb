/*
 * Turns a recording's events into text rows. Each event is formatted into rows_, and take() hands
 * them to the Output, putting the header in front the first time. bytes_ counts what was handed
 * over, header included, and is the size a rotation plan is checked against.
 */
#include "row_recording.hpp"

#include <cstdio>

#include "seconds_text.hpp"

namespace vorlan::cli {

RowRecording::RowRecording(Format format, std::size_t widest, std::vector<RecordedCard> cards,
                           Output& output)
    : format_(format), formatter_(format, widest), cards_(std::move(cards)), output_(output) {
    // Goes over the member, since the parameter has been moved from. The texts are in the cards'
    // order, so a card's index finds its text.
    for (const RecordedCard& card : cards_) {
        cardTexts_.push_back(formatter_.cardText(card.name));
    }
}

void RowRecording::take() {
    if (!headerWritten_) {
        const std::string header = formatter_.header();
        bytes_ += header.size();
        output_.take(header);
        headerWritten_ = true;
    }
    // Counted before the handover, so the figure does not depend on what the output leaves in
    // rows_.
    bytes_ += rows_.size();
    output_.take(rows_);
}

void RowRecording::block(std::size_t card, const Block& block, const BlockClock& /*clock*/) {
    Block named = block;
    named.cardText = cardTexts_[card];
    formatter_.append(named, rows_);
    take();
}

void RowRecording::gap(std::size_t card, const Gap& gap) {
    Gap named = gap;
    named.cardText = cardTexts_[card];
    formatter_.appendGap(named, rows_);
    take();
}

void RowRecording::marker(const RecordedMarker& marker) {
    // The marker's text goes through cardText() to be written as the format writes a name; the
    // source is passed as it is.
    formatter_.appendMarker(marker.elapsedMicros, marker.clock.utcMicros,
                            formatter_.cardText(marker.text), marker.source, rows_);
    take();
}

void RowRecording::summary(std::span<const CardSummary> cards) {
    // A run that wrote nothing leaves the file as it was.
    if (format_ != Format::kJsonLines || !headerWritten_) {
        return;
    }
    for (const CardSummary& card : cards) {
        char figures[512];
        // A card without a count of missing frames gets a bare JSON null, which is not the same as
        // 0.
        const std::string missing =
            card.framesMissing ? std::to_string(*card.framesMissing) : std::string("null");
        // Only figures and a state name go through the fixed buffer. The card's name has no set
        // length and is appended on its own below. The closing braces end both objects that the
        // line opens.
        std::snprintf(figures, sizeof figures,
                      ",\"slot\":%u,\"state\":\"%s\",\"blocks\":%llu,\"frames\":%llu,"
                      "\"frames_missing\":%s,\"empty_positions\":%llu,\"gaps\":%llu,"
                      "\"gap_s\":%s,\"silent_s\":%s,\"reader_restarts\":%u}}\n",
                      card.slot, std::string(healthName(card.health)).c_str(),
                      static_cast<unsigned long long>(card.blocks),
                      static_cast<unsigned long long>(card.frames), missing.c_str(),
                      static_cast<unsigned long long>(card.emptyPositions),
                      static_cast<unsigned long long>(card.gaps),
                      secondsText(card.gapMicros, 6).c_str(),
                      secondsText(card.silentMicros, 6).c_str(), card.restarts);
        rows_.append(R"({"summary":{"card":)");
        rows_.append(cardTexts_[card.card]);
        rows_.append(figures);
    }
    take();
}

void RowRecording::flush() {
    output_.flush();
}

void RowRecording::finish() {
    output_.finish();
}

}  // namespace vorlan::cli
