// The acquisition loop of read and record: GetZunData calls one after the
// other, on one card or round robin on several, every value each call wrote
// handed on in order.
#ifndef VORLAN_CLI_ACQUISITION_HPP
#define VORLAN_CLI_ACQUISITION_HPP

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "library_table.hpp"
#include "output.hpp"
#include "row_format.hpp"

namespace vorlan::cli {

// The positions per call when several cards are read round robin. Each
// open hidraw node queues at most 64 reports; a call of 32 positions takes
// at most 32 reports (every report uses at least one position), so at 1000
// reports/s a card's queue gains at most about 32 reports while the others
// are read.
inline constexpr uint32_t kRoundRobinCount = 32;

struct AcquisitionPlan {
    std::vector<unsigned> slots;     // one or more, read in this order
    uint32_t count = 0;              // as given to GetZunData
    std::optional<uint64_t> blocks;  // per card; none: until the duration or a stop
    std::optional<double> duration;  // seconds from the first value
    bool simulated = false;          // for the wording of errors
};

// What a progress display is told; every member is read from another thread.
struct AcquisitionStatus {
    std::atomic<bool> started{false};      // the cards are open, values flow
    std::atomic<uint64_t> startMicros{0};  // when they started, on the steady clock
    std::atomic<uint64_t> values{0};       // values handed on so far
    std::atomic<uint64_t> blocks{0};       // calls made so far, all cards
};

enum class AcquisitionEnd { kDone, kStopped };

// Opens each card (the search pause happens here, before the clock starts),
// then calls GetZunData until the plan is done or stop is set, between two
// calls. Throws CliError for a card that cannot be opened or a call that
// fails; the rows of the calls before stay written.
AcquisitionEnd acquire(const LibraryTable& library, const AcquisitionPlan& plan,
                       const RowFormatter& formatter, Output& output, const std::atomic<bool>& stop,
                       AcquisitionStatus& status);

uint64_t steadyMicros();

}  // namespace vorlan::cli

#endif
