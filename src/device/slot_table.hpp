// The library's process-wide state: one record per slot and the two values
// every call shares. It lives in one object that is all zero when the
// library is loaded (every slot empty, no search trusted, report ID 0);
// unloading closes the devices still open in it (load_unload.cpp). Besides
// it the library keeps only the trace switch (platform/trace.hpp).
#pragma once

#include <hidapi.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "vorlan.h"

namespace vorlan {

inline constexpr uint16_t kVendorId = VORLAN_VENDOR_ID;
inline constexpr uint16_t kProductId = VORLAN_PRODUCT_ID;

// Slots 0 to 15 can hold a card. Slot 16 is where every out-of-range index
// lands: it has a record like the others, but discovery never fills it and
// the open never hands its path to hidapi, so it never holds a card.
inline constexpr std::size_t kCardSlots = VORLAN_SLOT_COUNT;
inline constexpr uint16_t kOverflowSlot = kCardSlots;
inline constexpr std::size_t kPathEntrySize = 200;

enum SlotState : int32_t {
    SLOT_EMPTY = 0,
    SLOT_FOUND = 1,
    SLOT_OPEN = 2,
};

using PathEntry = std::array<char, kPathEntrySize>;

struct Slot {
    int32_t state = SLOT_EMPTY;
    // The hidapi path of the card, NUL-terminated; empty when none is known.
    PathEntry path{};
    // The device while it is open. It can outlive SLOT_OPEN: several
    // failures mark the slot found and keep the device, which the next open
    // then replaces.
    hid_device* handle = nullptr;
};

struct ProcessState {
    std::array<Slot, kCardSlots + 1> slots{};
    // Set by a search that found a card, cleared by a search that found
    // none and by every failure that may mean the cards have changed: while
    // it is clear, the next open pauses and searches first.
    bool lastSearchTrusted = false;
    // The report ID of the next parameter command: 2 once a card has sent
    // a marker report (it numbers its reports), 0 again after a sensor frame.
    uint8_t paramReportId = 0;
};

// The one instance, defined in slot_table.cpp. Tests reset it by assigning a
// fresh ProcessState.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
extern constinit ProcessState g_processState;

inline ProcessState& State() {
    return g_processState;
}

constexpr uint16_t ClampSlot(uint16_t slot) {
    return slot > kOverflowSlot ? kOverflowSlot : slot;
}

// The record of a clamped slot index.
inline Slot& SlotAt(uint16_t slot) {
    return State().slots[slot];
}

}  // namespace vorlan
