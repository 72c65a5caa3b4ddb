// The acquisition of read and record: every card read by a reader of its
// own on one run of the cards (run_session.hpp), recorded to one output in
// one format (recorder.hpp), with the run's notes on stderr (run_notes.hpp).
// What is left here is what only these commands decide: when to stop,
// what the progress line is told, and the exit codes.
#ifndef VORLAN_CLI_ACQUISITION_HPP
#define VORLAN_CLI_ACQUISITION_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "end_wait.hpp"
#include "output.hpp"
#include "reader_channel.hpp"
#include "recording_format.hpp"
#include "row_format.hpp"
#include "run_notes.hpp"

namespace vorlan::cli {

struct AcquisitionPlan {
    std::vector<unsigned> slots;     // one or more, as given
    uint32_t count = 0;              // as given to GetZunData
    std::optional<uint64_t> blocks;  // per card; none: until the duration or a stop
    std::optional<double> duration;  // seconds from the first block in hand
    bool simulated = false;          // for the wording of errors
    bool quiet = false;              // no notes on stderr
    // The cards' summary at the end also when all went well (record); a
    // read gives it only when a card had a gap, a silence or lost frames.
    bool summaryAlways = true;
    // The least wait at the end of a run for a reader's block in progress
    // (end_wait.hpp); a card whose reader is ended then gets a gap row.
    uint64_t leastEndWaitMicros = EndWait::kLeastMicros;
    // Starts a card's reader anew after it died; none: a reader that dies
    // ends its card for the run.
    std::function<std::unique_ptr<ReaderChannel>(std::size_t card)> restartReader{};
    // The first restart waits this long, each later one twice as long.
    uint64_t firstRestartMicros = 1'000'000;
    // Where a search finds each card now (none: not found); asked after a
    // card went or came back, when the others may have moved. None: the
    // slots stay the readers' own.
    std::function<std::vector<std::optional<unsigned>>()> searchSlots{};
};

// What a progress display is told; every member is read from another thread.
struct AcquisitionStatus {
    std::atomic<bool> started{false};        // the first block is in hand
    std::atomic<uint64_t> startMicros{0};    // when it came back, on the steady clock
    std::atomic<uint64_t> values{0};         // values handed on so far
    std::atomic<uint64_t> blocks{0};         // blocks written so far, all cards
    std::atomic<bool> stopping{false};       // a first Ctrl-C came: the blocks in progress end it
    std::atomic<bool> progressShown{false};  // a progress line shows it, no note needed
    // Which cards are not reading, while the run runs ("" when all are).
    [[nodiscard]] std::string cardsNotReading(uint64_t nowMicros) const {
        const std::lock_guard lock(notesMutex_);
        return notes_ != nullptr ? notes_->notReading(nowMicros) : std::string();
    }
    void setNotes(const RunNotes* runNotes) {
        const std::lock_guard lock(notesMutex_);
        notes_ = runNotes;
    }

  private:
    mutable std::mutex notesMutex_;
    const RunNotes* notes_ = nullptr;
};

enum class AcquisitionEnd { kDone, kStopped };

// Takes the blocks of every card until the plan is done or stop is set,
// then has every reader stop after its block in progress and writes what
// they send until they end. Every reader has ended when it returns, also
// when it throws: CliError for a failed write (the rows before stay
// whole), or for a card that could not be read. A card that is gone for a
// while, or whose reader died and was started again, costs the others
// nothing: its gap is a row of its own.
// recording: the format to record in instead of format's rows on output
// (hdf5, made before the readers started).
AcquisitionEnd acquire(std::span<CardChannel> cards, const AcquisitionPlan& plan, Format format,
                       Output& output, const std::atomic<bool>& stop, AcquisitionStatus& status,
                       std::unique_ptr<RecordingFormat> recording = nullptr);

}  // namespace vorlan::cli

#endif
