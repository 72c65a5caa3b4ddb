#include "device/discovery.hpp"

#include <cstring>

#include "device/card_list.hpp"
#include "device/slot_table.hpp"
#include "vorlan.h"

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
    }
}

}  // namespace

int32_t DiscoverCards(CardList* list) {
    ProcessState& state = State();
    if (hid_init() != 0) {
        state.cardPresent = 0;
        return -1;
    }
    state.paths = {};

    hid_device_info* const devices = hid_enumerate(kVendorId, kProductId);
    int32_t count = 0;
    for (const hid_device_info* device = devices;
         device != nullptr && count < static_cast<int32_t>(kCardSlots); device = device->next) {
        if (list != nullptr) {
            list->Append(device->manufacturer_string, device->product_string);
        }
        RecordPath(state.paths[count], device->path);
        state.states[count] = SLOT_FOUND;
        ++count;
    }
    hid_free_enumeration(devices);

    state.cardPresent = count > 0 ? 1 : 0;
    return count;
}

}  // namespace vorlan

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL FindDevice(void) {
    return DiscoverCards(nullptr);
}

extern "C" VORLAN_API int32_t VORLAN_CALL FindZunDevice(uint8_t* list) {
    CardList cards;
    const int32_t count = DiscoverCards(&cards);
    if (count > 0) {
        const auto bytes = cards.Bytes();
        std::memcpy(list, bytes.data(), bytes.size());
    }
    return count;
}
