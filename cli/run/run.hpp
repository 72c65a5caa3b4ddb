// One run of the cards: what every card's reader sends goes in; out comes,
// for every output attached, one stream of events per card (run_output.hpp).
// Each rule about a run is decided here and nowhere else:
//   - blocks are numbered from 1 per card; a card's blocks past the plan's
//     number are not handed on;
//   - a gap runs from a card's last block until it is open again: it was
//     gone (its reader could not open it), its reader died and was started
//     anew, or its reader was ended at the end of the run inside a block;
//   - a card's state (run_events.hpp) follows what its reader shows: a
//     block with nothing but failed reads is failing, no block for
//     silentAfterMicros() is silent, a card its reader lost is gone until
//     it is back (in whichever slot the library gives it then);
//   - how long the end of the run waits for a reader's block in progress
//     (end_wait.hpp);
//   - every card's figures at the end (CardSummary).
//
// It holds no thread and reads no clock: the caller hands it the time with
// each event, so it is tested on a script of messages (run_session.hpp
// drives it from the readers' pipes).
#ifndef VORLAN_CLI_RUN_HPP
#define VORLAN_CLI_RUN_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "end_wait.hpp"
#include "reader_messages.hpp"
#include "run_events.hpp"
#include "run_output.hpp"

namespace vorlan::cli {

struct RunSettings {
    std::optional<uint64_t> blocksPerCard;
    uint64_t leastEndWaitMicros = EndWait::kLeastMicros;
    // How late a block may reach the run after its reader sent it (the
    // pump's round), which the end wait allows for.
    uint64_t pumpRoundMicros = 0;
};

class Run {
  public:
    // A card counts as silent when no block came for this long, or four
    // times its quickest recent block when that is longer: long enough
    // that a busy machine does not make a card look silent, short enough
    // to show a silent card within about a second.
    static constexpr uint64_t kLeastSilentMicros = 1'000'000;

    Run(std::vector<RunCard> cards, RunSettings settings, uint64_t startMicros);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // An output gets every event from now on; the gaps open now reach it
    // from this moment when they end. Each output stays attached until
    // detach() or the end of the run.
    void attach(RunOutput& output, uint64_t nowMicros);
    // The output gets the gaps open now, to now, and its cards' figures
    // over the time it was attached; then no more events.
    void detach(RunOutput& output, uint64_t nowMicros);

    // A message from card's reader.
    void take(std::size_t card, const ReaderMessage& message);
    // A user's marker: every output gets it.
    void mark(const RunMarker& marker);
    // A round of messages is handed on: the outputs may write out.
    void roundDone();
    // Time passes: a card whose block is long overdue becomes silent.
    void look(uint64_t nowMicros);
    // Card's reader ended before the run asked it to: its gap begins. With
    // `again` it is started anew (this is its restart number `restarts`);
    // without, the card has ended for the rest of the run.
    void readerDied(std::size_t card, int exitCode, bool again, unsigned restarts,
                    uint64_t nowMicros);
    // Card's new reader runs: its gap ends when it hands on a block, or,
    // when the card is gone meanwhile, when the card is back.
    void readerStarted(std::size_t card, uint64_t nowMicros);
    // Card's reader was ended at the end of the run inside its block.
    void cutAtEnd(std::size_t card, uint64_t nowMicros);
    // Where the tool's own search finds the cards now (none: not found).
    // A replug gives the cards new slots, and only the card that came back
    // hears it from its reader; the others read on in their old ones.
    void cardsAt(std::span<const std::optional<unsigned>> slots);
    // The run is over: every gap still open ends now, and every output
    // gets the figures and is detached.
    void finish(uint64_t nowMicros);

    // How long the end of the run waits for a reader's block in progress.
    [[nodiscard]] uint64_t endWaitMicros() const { return endWait_.micros(); }
    [[nodiscard]] std::optional<uint64_t> startMicros() const { return start_; }
    [[nodiscard]] std::size_t cardCount() const { return cards_.size(); }
    [[nodiscard]] const RunCard& card(std::size_t card) const { return cards_[card].card; }
    [[nodiscard]] CardHealth health(std::size_t card) const { return cards_[card].health; }
    [[nodiscard]] unsigned slot(std::size_t card) const { return cards_[card].slot; }
    [[nodiscard]] uint64_t blocks(std::size_t card) const { return cards_[card].summary.blocks; }
    // Whether any block of the card held a valid frame.
    [[nodiscard]] bool anyFrame(std::size_t card) const { return cards_[card].anyFrame; }
    [[nodiscard]] CardSummary summary(std::size_t card, uint64_t nowMicros) const;
    [[nodiscard]] uint64_t silentAfterMicros(std::size_t card) const;

  private:
    static constexpr std::size_t kRecentBlocks = 8;

    struct CardRun {
        RunCard card;
        unsigned slot = 0;
        // The slot the card's reader last gave; slot follows it when it
        // changes, and the tool's search otherwise.
        unsigned readerSlot = 0;
        CardHealth health = CardHealth::kOpening;
        uint64_t healthSince = 0;
        // The last block, or the moment the card's blocks began anew (its
        // reader's start, the card back).
        uint64_t lastActivity = 0;
        std::optional<uint64_t> gapFrom;
        unsigned gapSlot = 0;
        GapCause gapCause = GapCause::kGone;
        std::optional<uint64_t> silentSince;
        std::array<uint64_t, kRecentBlocks> recentTook{};
        std::size_t recentCount = 0;
        std::optional<uint32_t> lastCounter;
        bool counterCounts = true;
        bool anyFrame = false;
        CardSummary summary;
    };
    struct Attached {
        RunOutput* output;
        uint64_t sinceMicros;
        std::vector<CardSummary> atStart;
    };

    void change(CardRun& card, std::size_t index, CardHealth health, uint64_t since, uint64_t at,
                int exitCode = 0, unsigned restarts = 0);
    static void takeReaderSlot(CardRun& card, unsigned slot);
    void openGap(CardRun& card, GapCause cause, uint64_t from);
    void closeGap(CardRun& card, std::size_t index, uint64_t to);
    void endSilence(CardRun& card, uint64_t to);
    static uint64_t quickestRecent(const CardRun& card);
    void countFrames(CardRun& card, const ReaderMessage& message, uint64_t written, uint64_t empty);
    [[nodiscard]] std::vector<CardSummary> summaries(uint64_t nowMicros) const;
    void detachAt(std::size_t attached, uint64_t nowMicros);

    std::vector<CardRun> cards_;
    RunSettings settings_;
    EndWait endWait_;
    std::optional<uint64_t> start_;
    std::vector<Attached> outputs_;
};

}  // namespace vorlan::cli

#endif
