// How the card packs measured values into the 48-byte payload of an
// acquisition frame, one layout per record kind.
//
// All multi-byte values stand high-order byte first. Kind 38 counts its high
// byte 255 rather than 256. A kind without a layout carries no values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vcard {

inline constexpr std::size_t kPayloadSize = 48;
using Payload = std::array<std::uint8_t, kPayloadSize>;

// Record kinds that carry values; every other kind carries none.
inline constexpr std::array<std::uint8_t, 10> kRecordKinds{20, 21, 24, 25, 34, 35, 36, 37, 38, 75};

// Number of values one record of this kind carries (0 for a kind without a
// layout).
std::size_t ValuesPerRecord(std::uint8_t kind);

// Packs exactly ValuesPerRecord(kind) values. Each value must lie in the
// range its field can hold (for instance 0..4095 for kinds 36 and 37, 0..65280
// for kind 38). Bytes that the layout leaves unused get a filler pattern, so
// a receiver that reads them by mistake sees garbage rather than zeros.
Payload EncodeRecord(std::uint8_t kind, std::span<const std::int32_t> values);

// The values of the numbered record `sequence`: the sequence number's three
// low bytes first (high byte first), then the value's own position 3, 4, ...
// Every field of every kind holds these, so any kind can carry a number.
std::vector<std::int32_t> SequenceValues(std::uint8_t kind, std::uint32_t sequence);

}  // namespace vcard
