// One large GetZunData block fed by a card streaming numbered frames at a
// steady rate, and the proof that every frame the block needed arrived.
#pragma once

#include <cstdint>

#include "library_calls.hpp"
#include "virtual_card.hpp"

namespace e2e {

struct BlockRun {
    DataCall call;
    std::uint32_t framesNeeded = 0;     // frames that fill the block when none is lost
    std::uint32_t framesAccounted = 0;  // leading frames found in order at their positions
    bool complete = false;              // every needed frame, nothing more, right header
    bool aborted = false;               // frames went missing, so the call waited on: the
                                        // card was unplugged to end it and plugged in again
    double sendRate = 0;                // reports per second the card achieved
};

// The card must be open on the host side through `slot`, with nothing queued.
// After an aborted run the library still holds the card's old node: the
// caller must find the card anew (ResetLibrary).
BlockRun StreamBlock(vcard::VirtualCard& card, std::uint16_t slot, std::uint8_t kind,
                     std::uint32_t count, double reportsPerSecond);

// Leading numbered frames of `kind` found at their positions in `values`.
std::uint32_t FramesInOrder(const std::vector<std::int32_t>& values, std::uint8_t kind,
                            std::uint32_t limit, std::size_t firstChecked = 0);

}  // namespace e2e
