// The reading of one card, as its reader process runs it: GetZunData one
// call after the other on the card's slot, every block handed on whole; a
// card that goes is looked for again, at a bounded pace, by its identity,
// and read on from whichever slot the library gives it then.
//
// Only this card's calls run in the process, so a search, a reopen or the
// library's 2000 ms pause here never touches another card's device or
// queue: each reader has its own copy of the library's slot table.
#ifndef VORLAN_CLI_CARD_READER_HPP
#define VORLAN_CLI_CARD_READER_HPP

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "library_table.hpp"
#include "reader_messages.hpp"

namespace vorlan::cli {

// How long a reader waits after a search that did not find its card, an
// open that failed, or a block of nothing but failed reads, before it tries
// again.
inline constexpr uint64_t kRetryMicros = 1'000'000;

struct CardReaderPlan {
    uint32_t count = 0;              // as given to GetZunData
    std::optional<uint64_t> blocks;  // stop after this many blocks
    // A reader started anew after the last one died: its card may be gone
    // by now, which is a gap to wait out, not an error of the command line.
    bool mayBeGone = false;
};

// What the reader needs from outside: the search for its card (the slot it
// is in now, or none), the clock, a pause that ends early at a stop, and
// where blocks go. With `gather` set, the reader waits through it before
// each block so the kernel queues the block's reports (gather_pace.hpp);
// without it, each call reads its reports as they come.
struct CardReaderHooks {
    std::function<std::optional<unsigned>()> search;
    std::function<uint64_t()> nowMicros;
    std::function<void(uint64_t micros)> pause;
    std::function<void(const ReaderMessage&)> send;
    std::function<void(uint64_t micros)> gather;
};

// Reads until the plan is done or stop is set (looked at between two
// calls and during a pause). The first search that fails ends it at once
// with false: a card that is not there at the start is an error of the
// command line, not a gap (unless plan.mayBeGone: then it is lost, and
// looked for once a second).
bool readCard(const LibraryTable& library, const CardReaderPlan& plan, const CardReaderHooks& hooks,
              const std::atomic<bool>& stop);

// A block in which every read failed: the failure mark at position 0 and
// no value anywhere else. The library returns it at once when a card's
// device fails every read, so the reader pauses before the next call.
bool onlyFailedReads(const ReaderMessage& block);

}  // namespace vorlan::cli

#endif
