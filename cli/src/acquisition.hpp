// The acquisition of read and record: every card read by a reader of its
// own, its blocks taken as they come and written out in whole rows.
//
// The readers are processes (reader_process.hpp); what they send is the
// same whatever carries it, so this part sees only a channel per card.
#ifndef VORLAN_CLI_ACQUISITION_HPP
#define VORLAN_CLI_ACQUISITION_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card_identity.hpp"
#include "end_wait.hpp"
#include "output.hpp"
#include "row_format.hpp"

namespace vorlan::cli {

struct AcquisitionPlan {
    std::vector<unsigned> slots;     // one or more, as given
    uint32_t count = 0;              // as given to GetZunData
    std::optional<uint64_t> blocks;  // per card; none: until the duration or a stop
    std::optional<double> duration;  // seconds from the first block in hand
    bool simulated = false;          // for the wording of errors
    bool quiet = false;              // no notes on stderr
    // The least wait at the end of a run for a reader's block in progress
    // (end_wait.hpp); a card whose reader is ended then gets a gap row.
    uint64_t leastEndWaitMicros = EndWait::kLeastMicros;
};

// What a progress display is told; every member is read from another thread.
struct AcquisitionStatus {
    std::atomic<bool> started{false};        // the first block is in hand
    std::atomic<uint64_t> startMicros{0};    // when it came back, on the steady clock
    std::atomic<uint64_t> values{0};         // values handed on so far
    std::atomic<uint64_t> blocks{0};         // blocks written so far, all cards
    std::atomic<bool> stopping{false};       // a first Ctrl-C came: the blocks in progress end it
    std::atomic<bool> progressShown{false};  // a progress line shows it, no note needed
};

enum class AcquisitionEnd { kDone, kStopped };

// The tool's end of one card's reader.
class ReaderChannel {
  public:
    virtual ~ReaderChannel() = default;
    // The bytes that came, without waiting for any: 0 when none are there
    // yet, none once the reader's end is closed and all was taken.
    virtual std::optional<std::size_t> readReady(std::span<std::byte> into) = 0;
    // Asks the reader to stop after the block in progress.
    virtual void requestStop() = 0;
    // Ends the reader at once.
    virtual void terminate() = 0;
    // Waits for the reader to end; its exit code.
    virtual int wait() = 0;
};

struct CardChannel {
    CardIdentity card;
    unsigned slot = 0;  // where the card was at the start
    std::unique_ptr<ReaderChannel> channel;
};

// Takes the blocks of every card until the plan is done or stop is set,
// then has every reader stop after its block in progress and writes what
// they send until they end. Every reader has ended when it returns, also
// when it throws: CliError for a failed write (the rows before stay
// whole), or for a reader that failed. A card that is gone for a while
// costs the others nothing: its gap is a row of its own.
AcquisitionEnd acquire(std::span<CardChannel> cards, const AcquisitionPlan& plan,
                       const RowFormatter& formatter, Output& output, const std::atomic<bool>& stop,
                       AcquisitionStatus& status);

uint64_t steadyMicros();

}  // namespace vorlan::cli

#endif
