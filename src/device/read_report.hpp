// Device I/O: one input report from an open slot's device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

// The card's input reports are 64 bytes.
inline constexpr std::size_t kReportSize = 64;
inline constexpr int kReadTimeoutMs = VORLAN_READ_TIMEOUT_MS;

// Reads one input report of an open slot, waiting at most
// VORLAN_READ_TIMEOUT_MS, and copies at most buffer.size() bytes of it to
// the start of `buffer`. Returns -1 when the read failed and 0 when nothing
// arrived in time (the read stays outstanding and the next read on the slot
// collects it); in both cases `buffer` is untouched. Otherwise returns the
// number of bytes copied.
int32_t ReadReport(uint16_t slot, std::span<uint8_t> buffer);

}  // namespace vorlan
