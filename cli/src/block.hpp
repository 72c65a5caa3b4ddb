// One GetZunData call as the tool hands it on: the values the card sent,
// and the positions that hold no value.
//
// Before each call the tool fills the values array with
// VORLAN_VALUE_UNWRITTEN, a value no record kind decodes to. Afterwards every
// element still holding it is a position the call used up without writing
// (a marker report, a rejected report, a wait that ran out), or one it did
// not reach. Only for the kinds with 32-bit values (has32BitValues in
// record_kinds.hpp) can a real value look the same: one pattern (bytes 80
// 00 00 00) out of 2^32.
//
// The frame fields (info, tailWords, tailBytes) get the same mark before
// each call: the library writes them only for a valid frame (the tail bytes
// also for a marker report) and leaves them as the block before left them
// otherwise. A field still holding the mark came from no frame of this
// block; no field of a frame can hold it.
#ifndef VORLAN_CLI_BLOCK_HPP
#define VORLAN_CLI_BLOCK_HPP

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlan.h"

namespace vorlan::cli {

struct Block {
    unsigned slot = 0;
    // The card's name as the format writes it (RowFormatter::cardText).
    std::string_view cardText;
    uint64_t number = 0;         // counted from 1, per slot
    uint64_t elapsedMicros = 0;  // from the start of acquisition to the call's return
    int32_t result = 0;
    // Of the block's last valid frame; VORLAN_VALUE_UNWRITTEN where the
    // call wrote none.
    std::array<int32_t, VORLAN_INFO_SIZE> info{};  // result byte, info bytes 1 to 3, kind
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
    // Every position the call used, the last frame's overshoot included;
    // VORLAN_VALUE_UNWRITTEN where a position holds no value.
    std::span<const int32_t> values;
};

inline bool isWritten(int32_t value) {
    return value != VORLAN_VALUE_UNWRITTEN;
}

// A read that fails inside GetZunData stores the failure mark 1 at
// position 0, over whatever a frame wrote there, and the result does not
// tell. So a 1 there may be no measured value, and the rows say so.
inline constexpr int32_t kFailureMark = 1;
inline bool mayBeFailureMark(std::span<const int32_t> values) {
    return !values.empty() && values[0] == kFailureMark;
}

// A time in which a card gave no block: it was gone (unplugged, or it could
// not be opened) until it was found and opened again.
struct Gap {
    unsigned slot = 0;  // where the card was before
    std::string_view cardText;
    uint64_t endMicros = 0;  // when the card was open again, or the run ended
    uint64_t lengthMicros = 0;
    // Why: "gone", "reader-ended" or "cut-at-end" (run_events.hpp), for the
    // formats that keep it.
    std::string_view cause;
};

// The positions a call used: the fill limit of count
// (VORLAN_KIND38_FILL_LIMIT when its last frame was of the kind that sets
// it, record_kinds.hpp), or up to the last value
// written when the last frame overshot it. written is the values array as
// the call left it, after it was filled with VORLAN_VALUE_UNWRITTEN;
// lastKind is info[4] as this call left it, VORLAN_VALUE_UNWRITTEN when it
// took no frame (never a kind an earlier block left there).
std::size_t positionsUsed(std::span<const int32_t> written, uint32_t count, int32_t lastKind);

}  // namespace vorlan::cli

#endif
