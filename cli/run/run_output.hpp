// Where a run's events go: a file in one of the formats, the panel's page,
// the summary on stderr. One run feeds any number of outputs at once, each
// behind this interface, so a new format or a new consumer is one new class
// and nothing about numbering, gaps, card states or the end of a run is
// decided twice.
//
// The run calls its outputs from one thread, in the order the events
// happened (each card's in the order its reader sent them), and never two
// calls at once.
#ifndef VORLAN_CLI_RUN_OUTPUT_HPP
#define VORLAN_CLI_RUN_OUTPUT_HPP

#include <cstdint>
#include <span>

#include "run_events.hpp"

namespace vorlan::cli {

class RunOutput {
  public:
    virtual ~RunOutput() = default;

    virtual void block(const RunBlock& block) = 0;
    // A card gave no block from gap.fromMicros to gap.toMicros. An output
    // attached after the gap began (or detached before it ended) gets the
    // part of it that it saw.
    virtual void gap(const RunGap& gap) = 0;
    virtual void stateChanged(const StateChange& /*change*/) {}
    virtual void marker(const RunMarker& /*marker*/) {}
    // The events of one round of the readers' pipes are all handed on: a
    // moment to write out what was taken.
    virtual void roundDone() {}
    // The run ended, or the output was detached: every card's figures.
    virtual void ended(std::span<const CardSummary> /*cards*/) {}
};

}  // namespace vorlan::cli

#endif
