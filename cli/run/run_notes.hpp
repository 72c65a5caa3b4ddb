// The run's words for a person on stderr: each card's state change as it
// happens (a card silent, failing, gone, back in another slot, its reader
// dead and started again), and at the end one summary line per card:
//
//   vorlan: card SIM-0004 (slot 3): silent: no block for 1.0 s
//   vorlan: summary: SIM-0004 slot 3: blocks 120, frames 4800, frames missing 0,
//       gaps 0 (0.000 s), empty positions 5, silent 5.012 s
//
// A reader that dies is always named; the rest is left out with --quiet.
#ifndef VORLAN_CLI_RUN_NOTES_HPP
#define VORLAN_CLI_RUN_NOTES_HPP

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "run_output.hpp"

namespace vorlan::cli {

// The words for one card's state change, without "vorlan: ".
std::string stateChangeText(const std::string& card, const StateChange& change);
// The summary line of one card, without "vorlan: " and the newline.
std::string summaryText(const std::string& card, const CardSummary& figures);
// A card that is not reading as a progress line names it ("SIM-0004 silent 7 s").
std::string notReadingText(const std::string& card, CardHealth health, uint64_t forMicros);

class RunNotes final : public RunOutput {
  public:
    // names: the cards' names in the run's order. quiet: only a reader
    // that dies is named. clearLine: a progress line is drawn on stderr,
    // which each note clears first. summaryAlways: the summary also when
    // every card read without a gap, a silence or a frame missing (for a
    // short read it is then left out).
    RunNotes(std::vector<std::string> names, bool quiet, bool clearLine, bool summaryAlways = true,
             FILE* to = stderr);

    void block(const RunBlock& block) override;
    void gap(const RunGap& /*gap*/) override {}
    void stateChanged(const StateChange& change) override;
    void ended(std::span<const CardSummary> cards) override;

    // From any thread: the cards that are not reading, for a progress line
    // ("" when all are).
    [[nodiscard]] std::string notReading(uint64_t nowMicros) const;

  private:
    void say(const std::string& line);

    struct Card {
        CardHealth health = CardHealth::kOpening;
        uint64_t since = 0;
    };
    std::vector<std::string> names_;
    bool quiet_;
    bool clearLine_;
    bool summaryAlways_;
    FILE* to_;
    mutable std::mutex mutex_;  // guards cards_
    std::vector<Card> cards_;
};

}  // namespace vorlan::cli

#endif
