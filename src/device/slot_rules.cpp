#include "device/slot_rules.hpp"

#include "device/discovery.hpp"
#include "device/slot_table.hpp"
#include "platform/pause.hpp"
#include "platform/trace.hpp"
#include "vorlan.h"

namespace vorlan {

namespace {

constexpr uint32_t kRediscoveryPauseMs = VORLAN_SEARCH_PAUSE_MS;
// The report ID of parameter commands to a card that numbers its reports
// (it has sent a marker report), and to one whose sensor frame has come.
constexpr uint8_t kMarkerReportId = 2;
constexpr uint8_t kSensorReportId = 0;

// Opens the slot's recorded path. A device still open in the slot (left
// behind when a failure marked the slot found, or when the host opens an
// open slot) is closed first, so reopening never leaks handles. Slot 16
// never reaches hidapi.
bool ReopenDevice(uint16_t slot) {
    Slot& record = SlotAt(slot);
    if (record.handle != nullptr) {
        hid_close(record.handle);
        record.handle = nullptr;
    }
    if (slot >= kCardSlots || record.path[0] == '\0') {
        return false;
    }
    record.handle = hid_open_path(record.path.data());
    return record.handle != nullptr;
}

}  // namespace

int32_t OpenSlot(uint16_t slot) {
    ProcessState& state = State();
    Slot& record = SlotAt(slot);

    if (!state.lastSearchTrusted) {
        platform::PauseMilliseconds(kRediscoveryPauseMs);
        if (DiscoverCards(nullptr) <= 0) {
            // No card at all: the slot is emptied and closed, and every
            // further open searches again (and pauses) until a card is back.
            CloseSlot(slot);
            VORLAN_TRACE("open slot %u: no card found", slot);
            return VORLAN_NO_CARD;
        }
        // After a fresh search the slot's path is tried even when the search
        // found no card for it: a slot beyond the cards found answers -257
        // after every search, -1 only while an earlier search is trusted.
        record.state = SLOT_FOUND;
    }

    if (record.state == SLOT_EMPTY) {
        // The search is no longer trusted, so the host's next try on any
        // slot searches anew: that is how a card plugged in later is found.
        state.lastSearchTrusted = false;
        VORLAN_TRACE("open slot %u: no card in the slot", slot);
        return VORLAN_NO_CARD_IN_SLOT;
    }

    if (!ReopenDevice(slot)) {
        // The card went away (or the path is empty): the slot is emptied
        // and the next open searches anew.
        record.state = SLOT_EMPTY;
        state.lastSearchTrusted = false;
        VORLAN_TRACE("open slot %u: cannot open \"%s\": %ls", slot, record.path.data(),
                     HidErrorText(nullptr));
        return VORLAN_OPEN_FAILED;
    }
    record.state = SLOT_OPEN;
    VORLAN_TRACE("open slot %u: opened \"%s\"", slot, record.path.data());
    return slot;
}

int32_t CloseSlot(uint16_t slot) {
    Slot& record = SlotAt(slot);
    if (record.state == SLOT_EMPTY) {
        return 0;
    }
    record.state = SLOT_EMPTY;
    if (record.handle == nullptr) {
        return 0;
    }
    hid_close(record.handle);
    record.handle = nullptr;
    record.path = {};
    VORLAN_TRACE("close slot %u", slot);
    return 1;
}

bool OpenForCall(uint16_t slot, Caller caller) {
    Slot& record = SlotAt(slot);
    if (record.state == SLOT_OPEN) {
        return true;
    }
    if (caller == Caller::ZunSencer) {
        // ZunSencer has no slot argument: slot 0 is marked found first, so
        // the open tries slot 0's recorded path instead of refusing the
        // slot as empty; a host that closed a slot 0 it never opened still
        // reads its sensor at once.
        record.state = SLOT_FOUND;
    }
    if (OpenSlot(slot) >= 0) {
        return true;
    }
    if (caller == Caller::SetZunParam) {
        // A failed parameter command leaves the slot marked found: the
        // host's retry tries the slot's path again rather than hearing that
        // the slot holds no card.
        record.state = SLOT_FOUND;
    }
    // Every failed open has already cleared the trust in the last search,
    // so the next call of any kind searches anew.
    return false;
}

void OnReadFailures(uint16_t slot) {
    // Marked found, device kept: the host's next call opens the card anew
    // without a pause, which recovers a card whose reads went wrong.
    SlotAt(slot).state = SLOT_FOUND;
}

void OnParamWriteFailed(uint16_t slot) {
    // As after failed reads: the next call reopens the recorded path.
    SlotAt(slot).state = SLOT_FOUND;
}

void OnRawReadFailed(uint16_t slot) {
    // A raw read that fails may mean the card was unplugged: the next call
    // pauses and searches anew before it opens the slot.
    SlotAt(slot).state = SLOT_FOUND;
    State().lastSearchTrusted = false;
}

void OnRawWritten(uint16_t slot) {
    // A raw command may restart the card, which then comes back under a
    // new path: the slot is closed, and the next call searches anew.
    CloseSlot(slot);
    SlotAt(slot).state = SLOT_FOUND;
    State().lastSearchTrusted = false;
}

void OnMarkerReport() {
    // A card that sends marker reports numbers its reports: parameter
    // commands go to it with report ID 2 from now on.
    State().paramReportId = kMarkerReportId;
}

void OnSensorFrame() {
    // A card whose sensor frame has come takes its commands without a
    // report ID again.
    State().paramReportId = kSensorReportId;
}

uint8_t ParamReportId() {
    return State().paramReportId;
}

void OnLibraryUnload() {
    // hid_exit closes no device: a device left open would keep its file
    // (a hidraw node on Linux) open in the host process after the library
    // is gone. A slot whose device is closed here is marked found, as after
    // a failure, so a call that still comes opens the card anew instead of
    // using the closed device.
    for (Slot& record : State().slots) {
        if (record.handle != nullptr) {
            hid_close(record.handle);
            record.handle = nullptr;
            if (record.state == SLOT_OPEN) {
                record.state = SLOT_FOUND;
            }
        }
    }
}

}  // namespace vorlan
