// The tool's end of one card's reader: the bytes it sent, and the requests
// the tool makes of it.
//
// The readers are processes (reader_process.hpp); what they send is the
// same whatever carries it, so the run of the cards and its tests see only
// a channel per card.
#ifndef VORLAN_CLI_READER_CHANNEL_HPP
#define VORLAN_CLI_READER_CHANNEL_HPP

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "card_identity.hpp"

namespace vorlan::cli {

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
    // Waits for the reader to end; its exit code (128 + the signal's number
    // for one that a signal ended).
    virtual int wait() = 0;
};

// A card of a run as it was found at the start, and its reader.
struct CardChannel {
    CardIdentity card;
    unsigned slot = 0;  // where the card was at the start
    // Shared with the run that reads through it, so the caller may still
    // look at it once the run is over.
    std::shared_ptr<ReaderChannel> channel;
};

}  // namespace vorlan::cli

#endif
