#pragma once

#include <cstdint>
#include <span>

namespace vorlan {

inline constexpr int kReadTimeoutMs = 1000;

// Reads one input report of an open slot, waiting at most 1000 ms, and
// copies at most buffer.size() bytes of it to the start of `buffer`.
// Returns -1 when the read failed and 0 when nothing arrived in time (the
// read stays outstanding and the next read on the slot collects it); in both
// cases `buffer` is untouched. Otherwise returns the number of bytes copied.
int32_t ReadReport(uint16_t slot, std::span<uint8_t> buffer);

}  // namespace vorlan
