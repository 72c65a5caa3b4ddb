// The device commands on an open slot: the parameter command and the raw
// report exchange.
#pragma once

#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

// SetZunParam: `code` when written, else what hid_write gave (-1 or 0).
int32_t SendParam(uint16_t slot, uint8_t code,
                  std::span<const uint8_t, VORLAN_PARAM_DATA_SIZE> paramData);

// GetZunOnce: byte 3 of the report (0 when none came), 1 when the read
// failed.
int32_t ReadRaw(uint16_t slot, std::span<int32_t, VORLAN_RAW_VALUES_SIZE> values);

// SetZunOnce: 1 when written, else what hid_write gave; closes the slot.
int32_t WriteRaw(uint16_t slot, std::span<const uint8_t, VORLAN_RAW_DATA_SIZE> rawData);

}  // namespace vorlan
