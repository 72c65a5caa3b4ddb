#include "device/read_report.hpp"

#include <algorithm>
#include <array>

#include "device/slot_table.hpp"
#include "platform/trace.hpp"

namespace vorlan {

int32_t ReadReport(uint16_t slot, std::span<uint8_t> buffer) {
    hid_device* const device = SlotAt(slot).handle;
    if (device == nullptr) {
        return -1;
    }
    // Read into a scratch buffer so that the caller's bytes stay as they
    // were on a failure or a time-out.
    std::array<uint8_t, kReportSize> received{};
    const std::size_t wanted = std::min(buffer.size(), received.size());
    const int result = hid_read_timeout(device, received.data(), wanted, kReadTimeoutMs);
    if (result < 0) {
        VORLAN_TRACE("slot %u: read failed: %ls", slot, HidReadErrorText(device));
        return -1;
    }
    if (result == 0) {
        VORLAN_TRACE("slot %u: no report within %d ms", slot, kReadTimeoutMs);
    }
    const std::size_t copied = std::min(static_cast<std::size_t>(result), wanted);
    std::copy_n(received.begin(), copied, buffer.begin());
    return static_cast<int32_t>(copied);
}

}  // namespace vorlan
