// The open codes, shared by every per-card function.
#pragma once

#include <cstdint>

namespace vorlan {

// OpenZunDevice: the card present flag was set and the slot holds no card.
inline constexpr int32_t kResultNoCardInSlot = -1;
// OpenZunDevice: hidapi could not open the slot's path.
inline constexpr int32_t kResultOpenFailed = -257;
// OpenZunDevice: a fresh search found no card. Every other per-card function
// gives it for any failure of its implicit open.
inline constexpr int32_t kResultNoCard = -258;

}  // namespace vorlan
