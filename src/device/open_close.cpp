// Opening and closing the card of a slot.
#include "device/discovery.hpp"
#include "device/result_codes.hpp"
#include "device/slot_table.hpp"
#include "platform/pause.hpp"
#include "vorlan.h"

namespace vorlan {

namespace {

constexpr uint32_t kRediscoveryPauseMs = 2000;

// Opens the slot's recorded path. A device still open in the slot (left
// behind when a failure set the slot back to SLOT_FOUND, or when the host
// opens an open slot) is closed first, so reopening never leaks handles.
hid_device* ReopenSlot(uint16_t slot) {
    if (slot >= kCardSlots) {
        return nullptr;
    }
    ProcessState& state = State();
    if (state.handles[slot] != nullptr) {
        hid_close(state.handles[slot]);
        state.handles[slot] = nullptr;
    }
    const PathEntry& path = state.paths[slot];
    if (path[0] == '\0') {
        return nullptr;
    }
    state.handles[slot] = hid_open_path(path.data());
    return state.handles[slot];
}

}  // namespace

}  // namespace vorlan

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL OpenZunDevice(uint16_t slot) {
    slot = ClampSlot(slot);
    ProcessState& state = State();

    if (state.cardPresent == 0) {
        platform::PauseMilliseconds(kRediscoveryPauseMs);
        if (DiscoverCards(nullptr) <= 0) {
            CloseZunDevice(slot);
            state.cardPresent = 0;
            return kResultNoCard;
        }
        state.cardPresent = 1;
        state.states[slot] = SLOT_FOUND;
    }

    if (state.states[slot] == SLOT_EMPTY) {
        state.cardPresent = 0;
        return kResultNoCardInSlot;
    }

    if (ReopenSlot(slot) == nullptr) {
        state.states[slot] = SLOT_EMPTY;
        state.cardPresent = 0;
        return kResultOpenFailed;
    }
    state.states[slot] = SLOT_OPEN;
    return slot;
}

extern "C" VORLAN_API int32_t VORLAN_CALL CloseZunDevice(uint16_t slot) {
    slot = ClampSlot(slot);
    ProcessState& state = State();

    if (state.states[slot] == SLOT_EMPTY) {
        return 0;
    }
    state.states[slot] = SLOT_EMPTY;

    hid_device* const device = HandleOf(slot);
    if (device == nullptr) {
        return 0;
    }
    hid_close(device);
    state.handles[slot] = nullptr;
    state.paths[slot] = {};
    return 1;
}
