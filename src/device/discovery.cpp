#include "device/discovery.hpp"

#include <cstring>

#include "device/card_list.hpp"
#include "device/slot_table.hpp"
#include "platform/trace.hpp"

namespace vorlan {

namespace {

// A path that does not fit its entry is not stored at all: a cut path could
// name another device. The slot still counts as found; its open fails.
void RecordPath(PathEntry& entry, const char* path) {
    if (path == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(path);
    if (length < entry.size()) {
        std::memcpy(entry.data(), path, length);
    } else {
        VORLAN_TRACE("search: a path of %lu bytes does not fit a slot",
                     static_cast<unsigned long>(length));
    }
}

}  // namespace

int32_t DiscoverCards(CardList* list) {
    ProcessState& state = State();
    if (hid_init() != 0) {
        state.lastSearchTrusted = false;
        VORLAN_TRACE("search: hid_init failed: %ls", HidErrorText(nullptr));
        return -1;
    }
    for (std::size_t slot = 0; slot < kCardSlots; ++slot) {
        state.slots[slot].path = {};
    }

    hid_device_info* const devices = hid_enumerate(kVendorId, kProductId);
    uint16_t count = 0;
    for (const hid_device_info* device = devices; device != nullptr && count < kCardSlots;
         device = device->next) {
        if (list != nullptr) {
            list->Append(device->manufacturer_string, device->product_string);
        }
        // A slot that was open stays open; the next open replaces its device.
        Slot& record = state.slots[count];
        RecordPath(record.path, device->path);
        record.state = SLOT_FOUND;
        VORLAN_TRACE("search: slot %u is \"%s\"", count, record.path.data());
        ++count;
    }
    hid_free_enumeration(devices);

    state.lastSearchTrusted = count > 0;
    VORLAN_TRACE("search: %u card%s found", count, count == 1 ? "" : "s");
    return count;
}

}  // namespace vorlan
