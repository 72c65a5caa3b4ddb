// The process-wide state of the library: the device slot table, the card
// present flag and the two counters that block acquisition and the
// parameter command share. Everything lives in one object that is zero when
// the library is loaded; no other part of the library keeps state.
#pragma once

#include <hidapi.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorlan {

inline constexpr uint16_t kVendorId = 0x0482;
inline constexpr uint16_t kProductId = 0x5749;

// Slots 0 to 15 can hold a card. Slot 16 is where every out-of-range index
// lands: it has a state but never a path or a handle.
inline constexpr std::size_t kCardSlots = 16;
inline constexpr uint16_t kOverflowSlot = 16;
inline constexpr std::size_t kPathEntrySize = 200;

enum SlotState : int32_t {
    SLOT_EMPTY = 0,
    SLOT_FOUND = 1,
    SLOT_OPEN = 2,
};

using PathEntry = std::array<char, kPathEntrySize>;

struct ProcessState {
    std::array<PathEntry, kCardSlots> paths{};
    std::array<int32_t, kCardSlots + 1> states{};
    std::array<hid_device*, kCardSlots> handles{};
    int32_t cardPresent = 0;
    // 0 at load, 20 after a marker report, 11 after a sensor frame; decides
    // the report ID of parameter commands.
    int32_t reportVariant = 0;
    // Failed reads within the current GetZunData call.
    int32_t readFailures = 0;
};

// The one instance. Tests reset it by assigning a fresh ProcessState.
ProcessState& State();

constexpr uint16_t ClampSlot(uint16_t slot) {
    return slot > kOverflowSlot ? kOverflowSlot : slot;
}

// The open device of a slot, or none; slot 16 never has one.
inline hid_device* HandleOf(uint16_t slot) {
    return slot < kCardSlots ? State().handles[slot] : nullptr;
}

}  // namespace vorlan
