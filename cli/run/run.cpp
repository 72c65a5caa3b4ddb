/*
 * Follows each card of a run through its states and tells the attached outputs of blocks, gaps,
 * state changes and markers. Readers' messages come in through take(); look() finds silences by
 * the clock, and readerDied(), readerStarted() and cutAtEnd() report what happens to the readers.
 * lastActivity ties these together: blocks are timed from it, and silences and most gaps begin at
 * it. Figures are kept once per card for the whole run, and an output gets the difference from the
 * snapshot made when it was attached. finish() closes what is open before it gives the last
 * figures.
 */
#include "run.hpp"

#include "steady_clock.hpp"

#include <algorithm>

#include "card_reader.hpp"
#include "record_kinds.hpp"

namespace vorlan::cli {

std::string_view healthName(CardHealth health) {
    switch (health) {
        case CardHealth::kOpening:
            return "opening";
        case CardHealth::kReading:
            return "reading";
        case CardHealth::kSilent:
            return "silent";
        case CardHealth::kFailing:
            return "failing";
        case CardHealth::kGone:
            return "gone";
        case CardHealth::kRestarting:
            return "restarting";
        case CardHealth::kEnded:
            return "ended";
    }
    // Reached only by a value outside the enum.
    return "opening";
}

std::string_view gapCauseName(GapCause cause) {
    switch (cause) {
        case GapCause::kGone:
            return "gone";
        case GapCause::kReaderEnded:
            return "reader-ended";
        case GapCause::kCutAtEnd:
            return "cut-at-end";
    }
    return "gone";
}

namespace {

// Subtracts the counters and keeps the card, slot and health of `now`. The counters are unsigned,
// so `before` must be an earlier snapshot of the same card. Missing frames stay absent if `now`
// has none, and stay whole if only `before` had none.
CardSummary minus(CardSummary now, const CardSummary& before) {
    now.blocks -= before.blocks;
    now.frames -= before.frames;
    if (now.framesMissing && before.framesMissing) {
        *now.framesMissing -= *before.framesMissing;
    }
    now.emptyPositions -= before.emptyPositions;
    now.gaps -= before.gaps;
    now.gapMicros -= before.gapMicros;
    now.silentMicros -= before.silentMicros;
    now.restarts -= before.restarts;
    return now;
}

}  // namespace

Run::Run(std::vector<RunCard> cards, RunSettings settings, uint64_t startMicros)
    : settings_(settings), endWait_(settings.leastEndWaitMicros, settings.pumpRoundMicros) {
    cards_.resize(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        CardRun& card = cards_[i];
        card.card = std::move(cards[i]);
        card.slot = card.card.slot;
        card.readerSlot = card.slot;
        card.healthSince = startMicros;
        // With no block yet, the run's start stands in as the last activity, so the first block's
        // time is measured from there.
        card.lastActivity = startMicros;
        card.summary.card = i;
        card.summary.slot = card.slot;
    }
}

void Run::takeReaderSlot(CardRun& card, unsigned slot) {
    // Only a change in what the reader reports moves the card. If the reader said 2 and cardsAt()
    // has since put the card at 5, another message with 2 leaves it at 5, while one with 3 moves
    // it to 3.
    if (slot != card.readerSlot) {
        card.readerSlot = slot;
        card.slot = slot;
        card.summary.slot = slot;
    }
}

void Run::cardsAt(std::span<const std::optional<unsigned>> slots) {
    // An empty entry leaves its card where it was. readerSlot is not touched, or the reader's next
    // message with its old slot would undo the move.
    for (std::size_t i = 0; i < slots.size() && i < cards_.size(); ++i) {
        if (slots[i]) {
            cards_[i].slot = *slots[i];
            cards_[i].summary.slot = *slots[i];
        }
    }
}

void Run::attach(RunOutput& output, uint64_t nowMicros) {
    // One attached before the first block sees the run from its start.
    outputs_.push_back({&output, start_ ? nowMicros : 0, summaries(nowMicros)});
}

void Run::detach(RunOutput& output, uint64_t nowMicros) {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].output == &output) {
            detachAt(i, nowMicros);
            return;
        }
    }
}

void Run::detachAt(std::size_t attached, uint64_t nowMicros) {
    // Copied, because the erase below would leave a reference to it invalid.
    const Attached entry = outputs_[attached];
    outputs_.erase(outputs_.begin() + static_cast<std::ptrdiff_t>(attached));
    // These are copies: the open gap is added to them alone, while the card's own gap stays open
    // for the outputs that remain.
    std::vector<CardSummary> figures = summaries(nowMicros);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const CardRun& card = cards_[i];
        if (card.gapFrom) {
            // The gap open now, as far as this output saw it.
            const uint64_t from = std::max(*card.gapFrom, entry.sinceMicros);
            entry.output->gap({i, card.gapSlot, from, std::max(from, nowMicros), card.gapCause});
            // A card's summary counts a gap only when it closes, so an open one has to be added
            // here. With a gap from 100 s, an output attached at 130 s and detached at 150 s gets
            // one gap of 20 s.
            ++figures[i].gaps;
            figures[i].gapMicros += nowMicros > from ? nowMicros - from : 0;
        }
        figures[i] = minus(figures[i], entry.atStart[i]);
    }
    entry.output->roundDone();
    entry.output->ended(figures);
}

void Run::change(CardRun& card, std::size_t index, CardHealth health, uint64_t since, uint64_t at,
                 int exitCode, unsigned restarts) {
    // A state that repeats is not announced, except restarting: each restart has its own exit code
    // and count.
    if (card.health == health && health != CardHealth::kRestarting) {
        return;
    }
    // Built before card.health is overwritten, as it carries the old state too.
    const StateChange event{index, health, card.health, card.slot, since, at, exitCode, restarts};
    card.health = health;
    card.healthSince = since;
    for (const Attached& attached : outputs_) {
        attached.output->stateChanged(event);
    }
}

void Run::openGap(CardRun& card, GapCause cause, uint64_t from) {
    // A gap already open keeps its start, slot and cause. A card that is lost and whose reader
    // then ends has one gap, with the cause gone.
    if (!card.gapFrom) {
        card.gapFrom = from;
        card.gapSlot = card.slot;
        card.gapCause = cause;
    }
    // A gap breaks the frame counter's run: what the card numbered
    // meanwhile is the gap's, not missing frames.
    card.lastCounter.reset();
}

void Run::closeGap(CardRun& card, std::size_t index, uint64_t to) {
    if (!card.gapFrom) {
        return;
    }
    const uint64_t from = *card.gapFrom;
    // Cleared first, so the gap is counted once: a later call returns at the top.
    card.gapFrom.reset();
    to = std::max(to, from);
    ++card.summary.gaps;
    card.summary.gapMicros += to - from;
    for (const Attached& attached : outputs_) {
        // An output attached at 130 s gets a gap of 100 to 150 s as 130 to 150 s, and none of a
        // gap that ended at 120 s. The second test lets through a gap of no length that begins
        // just when the output was attached.
        if (to > attached.sinceMicros || from >= attached.sinceMicros) {
            const uint64_t seenFrom = std::max(from, attached.sinceMicros);
            attached.output->gap({index, card.gapSlot, seenFrom, to, card.gapCause});
        }
    }
}

void Run::endSilence(CardRun& card, uint64_t to) {
    if (card.silentSince) {
        card.summary.silentMicros += to > *card.silentSince ? to - *card.silentSince : 0;
        card.silentSince.reset();
    }
}

uint64_t Run::quickestRecent(const CardRun& card) {
    if (card.recentCount == 0) {
        return 0;
    }
    // recentCount goes on counting past the size of recentTook, which is written in a ring, so the
    // part in use is capped at kRecentBlocks.
    const auto recent = std::span(card.recentTook).first(std::min(card.recentCount, kRecentBlocks));
    return *std::min_element(recent.begin(), recent.end());
}

uint64_t Run::silentAfterMicros(std::size_t index) const {
    // Four times the quickest recent block, so a card whose blocks take long is given longer: 3 s
    // a block makes 12 s, unless kLeastSilentMicros is more. The quickest is used so that one slow
    // block does not stretch the wait.
    return std::max(kLeastSilentMicros, 4 * quickestRecent(cards_[index]));
}

void Run::countFrames(CardRun& card, const ReaderMessage& message, uint64_t written,
                      uint64_t empty) {
    // A failed read leaves the failure mark 1 at position 0, which is no
    // value of a frame; a block without a frame (no valid one came, or its
    // reads failed) carries the tail words of an earlier one, if any.
    const bool failedReads =
        message.result == VORLAN_READ_FAILURES && mayBeFailureMark(message.values);
    if (failedReads && written > 0) {
        --written;
    }
    const unsigned perReport = valuesPerReport(message.info[4]);
    // Rounded up, so a frame written in part counts: 13 values at 6 a report are 3 frames. Without
    // a known report size no frames are counted.
    const uint64_t frames =
        perReport > 0 && written > 0 ? (written + perReport - 1) / perReport : 0;
    card.summary.frames += frames;
    if (frames == 0 || !card.counterCounts || failedReads || message.result < 0) {
        return;
    }
    // The first tail word counts the card's reports (16 bits) where the
    // card numbers them: between this block's last frame and the last
    // block's, the card numbered `step` reports, of which the block holds
    // its frames and its empty positions.
    const auto counter = static_cast<uint32_t>(message.tailWords[0]) & 0xFFFFU;
    if (card.lastCounter) {
        // The mask carries the step over the 16-bit wrap: from 65530 to 4 is 10. With 6 frames and
        // 1 empty position held, 3 are missing. It holds while fewer than 65536 reports pass
        // between the two blocks.
        const uint32_t step = (counter - *card.lastCounter) & 0xFFFFU;
        if (step < frames) {
            // Not a count of reports: this card's frames carry no counter.
            card.counterCounts = false;
            // Back to absent, not 0: what was counted so far came from a word that is no counter.
            // counterCounts is not set again, so the figure stays absent for the run.
            card.summary.framesMissing.reset();
        } else {
            const uint64_t held = frames + empty;
            card.summary.framesMissing =
                card.summary.framesMissing.value_or(0) + (step > held ? step - held : 0);
        }
    } else if (!card.summary.framesMissing) {
        // The first counter gives nothing to compare with, but from here on the figure is known,
        // and is 0.
        card.summary.framesMissing = 0;
    }
    if (card.counterCounts) {
        card.lastCounter = counter;
    }
}

void Run::take(std::size_t index, const ReaderMessage& message) {
    CardRun& card = cards_[index];
    const uint64_t at = message.atMicros;
    switch (message.event) {
        case ReaderEvent::kBlock: {
            // A block over the limit is dropped before it touches anything, so it moves neither
            // the card's state nor its last activity.
            if (settings_.blocksPerCard && card.summary.blocks >= *settings_.blocksPerCard) {
                return;
            }
            if (!start_) {
                // The first block of any card sets the zero of elapsed time for all of them.
                start_ = at;
            }
            // A card back after a gap: the gap ends where its new blocks
            // begin (its reader's start or its return, whichever came last).
            closeGap(card, index, card.lastActivity);
            const uint64_t took = at > card.lastActivity ? at - card.lastActivity : 0;
            // What a block of this card takes when it is sending, for the
            // end of a silence below.
            const uint64_t usual = quickestRecent(card);
            // This and the two figures above need the state before this block; only then do
            // recentTook and lastActivity take it in. Otherwise the block would be compared with
            // itself and its time would be 0.
            endWait_.blockCame(card.lastActivity, at);
            card.recentTook[card.recentCount % kRecentBlocks] = took;
            ++card.recentCount;
            card.lastActivity = at;
            takeReaderSlot(card, message.slot);

            RunBlock block;
            block.card = index;
            block.atMicros = at;
            block.tookMicros = took;
            block.utcMicros = utcMicrosAt(at);
            block.block.slot = card.slot;
            // Raised first, so numbers begin at 1 and the last one equals the card's count of
            // blocks.
            block.block.number = ++card.summary.blocks;
            block.block.elapsedMicros = at > *start_ ? at - *start_ : 0;
            block.block.result = message.result;
            block.block.info = message.info;
            block.block.tailWords = message.tailWords;
            block.block.tailBytes = message.tailBytes;
            block.block.values = message.values;
            const auto written = static_cast<uint64_t>(
                std::count_if(message.values.begin(), message.values.end(), isWritten));
            const uint64_t empty = message.values.size() - written;
            card.summary.emptyPositions += empty;
            card.anyFrame |= message.result >= 0;
            countFrames(card, message, written, empty);

            const bool failing = onlyFailedReads(message);
            // A silence ends with the block that ends it, less the time its
            // own reports took.
            if (card.health == CardHealth::kSilent) {
                // Silent since 10 s with a block at 30 s that usually takes 2 s: the silence ends
                // at 28 s and counts 18 s. The max keeps the end from falling before the start.
                endSilence(card, at > usual ? std::max(card.healthSince, at - usual) : at);
            }
            // Outputs hear of a closed gap first, then the new state, then the block, so the block
            // arrives with its card already in the right state.
            change(card, index, failing ? CardHealth::kFailing : CardHealth::kReading, at, at);
            for (const Attached& attached : outputs_) {
                attached.output->block(block);
            }
            return;
        }
        case ReaderEvent::kLost: {
            // The gap goes back to the last block, as nothing has come since. Before any block
            // there is none to go back to, so it begins at the loss.
            const uint64_t from = card.summary.blocks > 0 ? card.lastActivity : at;
            // A silence that began at the last activity adds nothing here: that time belongs to
            // the gap and must not be in both figures.
            endSilence(card, from);
            openGap(card, GapCause::kGone, from);
            change(card, index, CardHealth::kGone, from, at);
            return;
        }
        case ReaderEvent::kBack:
            // Closed at the return, so the next block's closeGap() finds nothing to do.
            closeGap(card, index, at);
            takeReaderSlot(card, message.slot);
            // Its next block takes its time from here: the time it was gone
            // is no block's, nor a reason to wait at the end.
            card.lastActivity = at;
            change(card, index, CardHealth::kReading, at, at);
            return;
    }
}

void Run::mark(const RunMarker& marker) {
    for (const Attached& attached : outputs_) {
        attached.output->marker(marker);
    }
}

void Run::roundDone() {
    for (const Attached& attached : outputs_) {
        attached.output->roundDone();
    }
}

void Run::look(uint64_t nowMicros) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        CardRun& card = cards_[i];
        // Before its first block a card is opening, however long that takes
        // (a block of 81920 positions takes seconds); failing and gone say
        // more than silent would.
        if (card.health != CardHealth::kReading || card.recentCount == 0) {
            continue;
        }
        // The inner min makes the wait 0 when the last activity is later than `now`, where the
        // subtraction would wrap round.
        if (nowMicros - std::min(nowMicros, card.lastActivity) >= silentAfterMicros(i)) {
            // Dated back to the last activity, not to the moment it was noticed, so the wait
            // before noticing counts as silence too.
            card.silentSince = card.lastActivity;
            change(card, i, CardHealth::kSilent, card.lastActivity, nowMicros);
        }
    }
}

void Run::readerDied(std::size_t index, int exitCode, bool again, unsigned restarts,
                     uint64_t nowMicros) {
    CardRun& card = cards_[index];
    const uint64_t from = card.summary.blocks > 0 ? card.lastActivity : nowMicros;
    endSilence(card, from);
    // Stays open after this call. A restarted reader's block closes it, or the card's return does;
    // for a card that has ended, finish() does.
    openGap(card, GapCause::kReaderEnded, from);
    if (again) {
        card.summary.restarts = restarts;
    }
    change(card, index, again ? CardHealth::kRestarting : CardHealth::kEnded, from, nowMicros,
           exitCode, restarts);
}

void Run::readerStarted(std::size_t index, uint64_t nowMicros) {
    // The gap is left open here. The new reader's first block closes it at this moment and takes
    // its own time from it, so the time without a reader is not counted as the block's.
    cards_[index].lastActivity = nowMicros;
}

void Run::cutAtEnd(std::size_t index, uint64_t nowMicros) {
    CardRun& card = cards_[index];
    // An open gap already covers the time up to the end. Otherwise one is opened for finish() to
    // close, and the card's state is left as it was.
    if (card.gapFrom) {
        return;
    }
    const uint64_t from = card.summary.blocks > 0 ? card.lastActivity : nowMicros;
    endSilence(card, from);
    openGap(card, GapCause::kCutAtEnd, from);
}

CardSummary Run::summary(std::size_t index, uint64_t nowMicros) const {
    const CardRun& card = cards_[index];
    // Works on a copy: a silence still open is added up to now without ending it, so this can be
    // asked at any moment. A gap still open is not in the figures.
    CardSummary figures = card.summary;
    figures.health = card.health;
    if (card.silentSince) {
        figures.silentMicros += nowMicros > *card.silentSince ? nowMicros - *card.silentSince : 0;
    }
    return figures;
}

std::vector<CardSummary> Run::summaries(uint64_t nowMicros) const {
    std::vector<CardSummary> all;
    all.reserve(cards_.size());
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        all.push_back(summary(i, nowMicros));
    }
    return all;
}

void Run::finish(uint64_t nowMicros) {
    // Silences and gaps are closed before the figures are taken, so that the figures include them
    // and the outputs get their last gaps before ended().
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        CardRun& card = cards_[i];
        endSilence(card, nowMicros);
        closeGap(card, i, nowMicros);
    }
    const std::vector<CardSummary> figures = summaries(nowMicros);
    for (const Attached& attached : outputs_) {
        std::vector<CardSummary> own(figures);
        for (std::size_t i = 0; i < own.size(); ++i) {
            own[i] = minus(own[i], attached.atStart[i]);
        }
        attached.output->roundDone();
        attached.output->ended(own);
    }
    // With no output attached, a later call has none to tell.
    outputs_.clear();
}

}  // namespace vorlan::cli
