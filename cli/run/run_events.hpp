// What one run of the cards tells its outputs: each card's blocks, numbered,
// the gaps in its data, the changes of its state while they happen, and at
// the end a summary of each card.
//
// All times are microseconds on the steady clock (steady_clock.hpp), which
// the readers' messages use too, so a block, a gap and a state change of
// any card compare.
#ifndef VORLAN_CLI_RUN_EVENTS_HPP
#define VORLAN_CLI_RUN_EVENTS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "block.hpp"
#include "card_identity.hpp"

namespace vorlan::cli {

// What a card is doing, as its reader shows it.
enum class CardHealth {
    kOpening,     // its reader has not handed on a block yet
    kReading,     // blocks come
    kSilent,      // no block for much longer than its blocks take
    kFailing,     // its reads fail (blocks of nothing but failed reads)
    kGone,        // it cannot be opened; its reader looks for it once a second
    kRestarting,  // its reader died and is started again
    kEnded,       // its reader ended before the run did, for good
};

// "opening", "reading", "silent", "failing", "gone", "restarting", "ended".
std::string_view healthName(CardHealth health);

// A card of the run, as it was found at the start.
struct RunCard {
    CardIdentity identity;
    unsigned slot = 0;
    std::string manufacturer;
    std::string product;
};

struct RunBlock {
    std::size_t card = 0;     // its index in the run's cards
    uint64_t atMicros = 0;    // when its call returned
    uint64_t tookMicros = 0;  // since the card's block before (or its reader's start)
    // The wall clock at atMicros (microseconds UTC), read once here so
    // that every output (a file, a publisher) gives the block the same.
    int64_t utcMicros = 0;
    // number: counted from 1 per card over the run; elapsedMicros: from the
    // run's first block; cardText: empty (each output names the card its
    // own way).
    Block block;
};

// Why a card gave no block for a while.
enum class GapCause {
    kGone,         // it could not be opened until it was back
    kReaderEnded,  // its reader died and was started again (or not)
    kCutAtEnd,     // still inside a block when the run ended, its reader ended
};

// "gone", "reader-ended", "cut-at-end".
std::string_view gapCauseName(GapCause cause);

struct RunGap {
    std::size_t card = 0;
    unsigned slot = 0;  // where the card was before it
    uint64_t fromMicros = 0;
    uint64_t toMicros = 0;
    GapCause cause = GapCause::kGone;
};

struct StateChange {
    std::size_t card = 0;
    CardHealth health = CardHealth::kOpening;
    CardHealth before = CardHealth::kOpening;
    unsigned slot = 0;         // where the card is now (back: where it came back)
    uint64_t sinceMicros = 0;  // when the new state began (a silence: the card's last block)
    uint64_t atMicros = 0;     // when the run saw it
    int exitCode = 0;          // kRestarting, kEnded: the dead reader's
    unsigned restarts = 0;     // kRestarting: this is restart number so many
};

// A note a user put into the run (a button on the page, a line on
// record's standard input): when it was made and what it says.
struct RunMarker {
    uint64_t atMicros = 0;
    std::string text;
    std::string source;  // where it came from: "page", "stdin", "python", ...
};

// A card's run, in figures.
struct CardSummary {
    std::size_t card = 0;
    unsigned slot = 0;  // where the card was at the end
    CardHealth health = CardHealth::kOpening;
    uint64_t blocks = 0;
    uint64_t frames = 0;  // valid frames that carried values
    // Frames the card numbered but no block holds, by the first tail word
    // counting the card's reports; none where the card's frames do not.
    std::optional<uint64_t> framesMissing;
    // Positions without a value: marker reports, reports with a wrong CRC
    // or header, and waits that ran out. (A frame of a kind the library does
    // not know uses no position; the frame counter counts it as missing.)
    uint64_t emptyPositions = 0;
    uint64_t gaps = 0;
    uint64_t gapMicros = 0;
    uint64_t silentMicros = 0;
    unsigned restarts = 0;
};

}  // namespace vorlan::cli

#endif
