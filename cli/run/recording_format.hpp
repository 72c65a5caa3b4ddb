// One file format of a recording: what a recorder (recorder.hpp) writes a
// recording's blocks, gaps and figures into. A new format is one class
// behind this interface; the recorder has numbered, timed and named
// everything before it gets here.
#ifndef VORLAN_CLI_RECORDING_FORMAT_HPP
#define VORLAN_CLI_RECORDING_FORMAT_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "block.hpp"
#include "recording_description.hpp"
#include "run_events.hpp"

namespace vorlan::cli {

// When a block's call returned: the host's steady clock (microseconds,
// comparable within the run only) and the wall clock (microseconds since
// 1970 in UTC), read together.
struct BlockClock {
    uint64_t steadyMicros = 0;
    int64_t utcMicros = 0;
};

// A user's marker, timed like a block.
struct RecordedMarker {
    uint64_t elapsedMicros = 0;  // from the recording's first block
    BlockClock clock;
    std::string text;
    std::string source;
};

// A card's change of state, in the recording's time.
struct RecordedState {
    CardHealth health = CardHealth::kOpening;
    CardHealth before = CardHealth::kOpening;
    unsigned slot = 0;
    uint64_t sinceElapsedMicros = 0;
    uint64_t atElapsedMicros = 0;
};

class RecordingFormat {
  public:
    virtual ~RecordingFormat() = default;
    // block.number counts the card's blocks in this recording from 1;
    // block.elapsedMicros is from the recording's first block. `card` is
    // the card's index in the run.
    virtual void block(std::size_t card, const Block& block, const BlockClock& clock) = 0;
    virtual void gap(std::size_t card, const Gap& gap) = 0;
    virtual void stateChanged(std::size_t /*card*/, const RecordedState& /*state*/) {}
    virtual void marker(const RecordedMarker& /*marker*/) {}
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
