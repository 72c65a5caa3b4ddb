/*
 * Turns a run's events into English lines on a FILE and keeps a small copy of each card's state.
 * The run calls stateChanged() and ended(), which find the card's name by its index, build the
 * text with the free functions and print it through say(). notReading() reads only the copy, under
 * mutex_, so a progress line can ask from another thread without touching the run.
 */
#include "run_notes.hpp"

#include <algorithm>

#include "seconds_text.hpp"

namespace vorlan::cli {

namespace {

// Codes above 128 are read the shell's way, as 128 plus the signal: 137 gives "exit code 137,
// ended by signal 9", while 128 itself stays a plain code.
std::string exitText(int code) {
    if (code > 128) {
        return "exit code " + std::to_string(code) + ", ended by signal " +
               std::to_string(code - 128);
    }
    return "exit code " + std::to_string(code);
}

std::string slotText(unsigned slot) {
    return "(slot " + std::to_string(slot) + ")";
}

}  // namespace

std::string stateChangeText(const std::string& card, const StateChange& change) {
    std::string who = "card " + card + " " + slotText(change.slot) + ": ";
    // Unsigned times would wrap to a huge span if the state began after it was seen, so that case
    // counts as 0.
    const uint64_t lasted =
        change.atMicros > change.sinceMicros ? change.atMicros - change.sinceMicros : 0;
    switch (change.health) {
        case CardHealth::kOpening:
            return who + "opening";
        case CardHealth::kReading:
            if (change.before == CardHealth::kGone || change.before == CardHealth::kRestarting) {
                return "card " + card + ": back, reading in slot " + std::to_string(change.slot);
            }
            if (change.before == CardHealth::kOpening) {
                return who + "reading";
            }
            return who + "reading again (was " + std::string(healthName(change.before)) + ")";
        case CardHealth::kSilent:
            return who + "silent: no block for " + secondsText(lasted, 1) + " s";
        case CardHealth::kFailing:
            return who + "failing: its reads fail; it is called again once a second";
        case CardHealth::kGone:
            return who + "gone: it cannot be opened; looking for it once a second";
        case CardHealth::kRestarting:
            return who + "its reader ended (" + exitText(change.exitCode) +
                   "); starting it again (restart " + std::to_string(change.restarts) + ")";
        case CardHealth::kEnded:
            return who + "its reader ended (" + exitText(change.exitCode) +
                   ") and is not started again: no more blocks of this card in this run";
    }
    // Reached only by a value outside the enum's names; without a default label a compiler can
    // warn when a new state has no case.
    return who;
}

// An absent count of missing frames prints as "-", which keeps a card whose frames are not counted
// apart from one that lost 0.
std::string summaryText(const std::string& card, const CardSummary& figures) {
    std::string line = "summary: " + card + " slot " + std::to_string(figures.slot) + ": blocks " +
                       std::to_string(figures.blocks) + ", frames " +
                       std::to_string(figures.frames) + ", frames missing " +
                       (figures.framesMissing ? std::to_string(*figures.framesMissing) : "-") +
                       ", gaps " + std::to_string(figures.gaps) + " (" +
                       secondsText(figures.gapMicros, 3) + " s), empty positions " +
                       std::to_string(figures.emptyPositions) + ", silent " +
                       secondsText(figures.silentMicros, 3) + " s";
    if (figures.restarts > 0) {
        line += ", reader restarts " + std::to_string(figures.restarts);
    }
    if (figures.health != CardHealth::kReading) {
        line += ", last " + std::string(healthName(figures.health));
    }
    return line;
}

std::string notReadingText(const std::string& card, CardHealth health, uint64_t forMicros) {
    return card + " " + std::string(healthName(health)) + " " + secondsText(forMicros, 0) + " s";
}

// cards_ takes its size from names_, not from the moved-from parameter, which works because names_
// is declared before it.
RunNotes::RunNotes(std::vector<std::string> names, bool quiet, bool clearLine, bool summaryAlways,
                   FILE* to)
    : names_(std::move(names)),
      quiet_(quiet),
      clearLine_(clearLine),
      summaryAlways_(summaryAlways),
      to_(to),
      cards_(names_.size()) {}

void RunNotes::say(const std::string& line) {
    // "\r\x1b[K" clears a progress line, which redraws itself below.
    std::fprintf(to_, "%svorlan: %s\n", clearLine_ ? "\r\x1b[K" : "", line.c_str());
    // The stream may be buffered, and a note has to show when it happens, not when a buffer fills.
    std::fflush(to_);
}

void RunNotes::block(const RunBlock& /*block*/) {}

void RunNotes::stateChanged(const StateChange& change) {
    {
        // The state is stored before the filter below, so notReading() stays right with quiet_
        // too. The lock ends before say(), so slow output does not hold up the progress line's
        // thread.
        const std::lock_guard lock(mutex_);
        cards_[change.card] = {change.health, change.sinceMicros};
    }
    const bool always =
        change.health == CardHealth::kRestarting || change.health == CardHealth::kEnded;
    // The first block of each card is no news.
    const bool news =
        !(change.before == CardHealth::kOpening && change.health == CardHealth::kReading);
    if ((always || !quiet_) && news) {
        say(stateChangeText(names_[change.card], change));
    }
}

void RunNotes::ended(std::span<const CardSummary> cards) {
    if (quiet_) {
        return;
    }
    // An absent count of missing frames is taken as 0, and empty positions alone are no trouble.
    // One card in trouble brings out the lines of all cards.
    const bool trouble = std::any_of(cards.begin(), cards.end(), [](const CardSummary& card) {
        return card.gaps > 0 || card.silentMicros > 0 || card.restarts > 0 ||
               card.framesMissing.value_or(0) > 0 || card.health != CardHealth::kReading;
    });
    if (!summaryAlways_ && !trouble) {
        return;
    }
    for (const CardSummary& figures : cards) {
        say(summaryText(names_[figures.card], figures));
    }
}

std::string RunNotes::notReading(uint64_t nowMicros) const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const Card& card = cards_[i];
        if (card.health == CardHealth::kReading || card.health == CardHealth::kOpening) {
            continue;
        }
        // Another thread may store a newer state after the caller read its clock; the time then
        // counts as 0 instead of wrapping. Two cards read like "SIM-0004 silent 7 s, SIM-0005 gone
        // 3 s".
        text += (text.empty() ? "" : ", ") +
                notReadingText(names_[i], card.health,
                               nowMicros > card.since ? nowMicros - card.since : 0);
    }
    return text;
}

}  // namespace vorlan::cli
