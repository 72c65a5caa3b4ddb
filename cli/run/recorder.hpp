// A recording: a run's events (or the part of a run it was attached for)
// written to one file in one format.
//
// What a recording says of its cards is decided here, for 'record' and for
// a recording started from the panel alike: each card's blocks counted
// from 1, elapsed_s from the recording's first block (0 for that block), a
// gap row for every time a card gave no block (cut to the recording's
// span: one still open when the recording stops ends there), and the
// cards' figures at the end, in the formats that hold them.
//
// A write that fails (a full disk) ends the recording, never the run: the
// file keeps its whole rows and error() says what happened.
#ifndef VORLAN_CLI_RECORDER_HPP
#define VORLAN_CLI_RECORDER_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors.hpp"
#include "recording_format.hpp"
#include "run_output.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {

class Recorder final : public RunOutput {
  public:
    // utcAt: the wall clock at a moment of the steady clock (steady_clock.hpp's
    // utcMicrosAt; a test gives its own).
    using UtcAt = int64_t (*)(uint64_t steadyMicros);
    explicit Recorder(std::unique_ptr<RecordingFormat> format, UtcAt utcAt = nullptr);

    void block(const RunBlock& block) override;
    void gap(const RunGap& gap) override;
    void stateChanged(const StateChange& change) override;
    void marker(const RunMarker& marker) override;
    void roundDone() override;
    void ended(std::span<const CardSummary> cards) override;

    // Writes out everything and closes the file; the run must be done with
    // it (ended, or detached).
    void finish();

    // The failed write that ended the recording, when one did.
    [[nodiscard]] const std::optional<CliError>& error() const { return error_; }
    [[nodiscard]] std::size_t bytes() const { return format_->bytes(); }
    // When the recording's first block came back, on the steady clock.
    [[nodiscard]] std::optional<uint64_t> startMicros() const { return start_; }
    // Blocks and values written so far.
    [[nodiscard]] uint64_t blocks() const { return blocks_; }
    [[nodiscard]] uint64_t values() const { return values_; }

  private:
    template <typename Write>
    void guarded(Write&& write);

    [[nodiscard]] uint64_t elapsed(uint64_t atMicros) const;
    [[nodiscard]] int64_t utcAt(uint64_t steadyMicros) const {
        return utcAt_ != nullptr ? utcAt_(steadyMicros) : utcMicrosAt(steadyMicros);
    }

    std::unique_ptr<RecordingFormat> format_;
    UtcAt utcAt_;  // a test's clock, or none: the run's
    bool ownClock_;
    std::optional<uint64_t> start_;
    // Per card: the run's number of the block before this recording's first.
    std::vector<std::optional<uint64_t>> numberBase_;
    uint64_t blocks_ = 0;
    uint64_t values_ = 0;
    bool unflushed_ = false;
    bool finished_ = false;
    std::optional<CliError> error_;
};

}  // namespace vorlan::cli

#endif
