// One file format of a recording: what a recorder (recorder.hpp) writes a
// recording's blocks, gaps and figures into. A new format is one class
// behind this interface; the recorder has numbered, timed and named
// everything before it gets here.
#ifndef VORLAN_CLI_RECORDING_FORMAT_HPP
#define VORLAN_CLI_RECORDING_FORMAT_HPP

#include <cstddef>
#include <span>
#include <string>

#include "block.hpp"
#include "run_events.hpp"

namespace vorlan::cli {

// What a format is told of the cards: their names as the recording gives
// them (the identity), in the run's order.
struct RecordedCard {
    std::string name;
    unsigned slot = 0;  // at the start
};

class RecordingFormat {
  public:
    virtual ~RecordingFormat() = default;
    // block.number counts the card's blocks in this recording from 1;
    // block.elapsedMicros is from the recording's first block. `card` is
    // the card's index in the run.
    virtual void block(std::size_t card, const Block& block) = 0;
    virtual void gap(std::size_t card, const Gap& gap) = 0;
    // Every card's figures over the recording, at its end.
    virtual void summary(std::span<const CardSummary> /*cards*/) {}
    // Writes out what it took (a file being watched is never far behind).
    virtual void flush() = 0;
    // Writes out everything and closes the file.
    virtual void finish() = 0;
    // Bytes taken so far.
    [[nodiscard]] virtual std::size_t bytes() const = 0;
};

}  // namespace vorlan::cli

#endif
