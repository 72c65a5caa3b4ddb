// GetZunOnce and SetZunOnce: raw reports, in and out, without any check.
#include <algorithm>
#include <array>

#include "commands/output_reports.hpp"
#include "device/result_codes.hpp"
#include "device/slot_table.hpp"
#include "input/frames.hpp"
#include "input/read_report.hpp"
#include "vorlan.h"

namespace vorlan {
namespace {
constexpr int32_t kReadFailed = 1;
constexpr int32_t kWritten = 1;

// Opens the slot when it is not open; a failure asks the next call for a
// fresh search.
bool EnsureOpen(uint16_t slot) {
    ProcessState& state = State();
    if (state.states[slot] != SLOT_OPEN && OpenZunDevice(slot) < 0) {
        state.cardPresent = 0;
        return false;
    }
    return true;
}
}  // namespace
}  // namespace vorlan

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL GetZunOnce(uint16_t slot, int32_t* values) {
    std::array<uint8_t, kReportSize> buffer{};
    slot = ClampSlot(slot);
    if (!EnsureOpen(slot)) {
        return kResultNoCard;
    }

    ProcessState& state = State();
    if (ReadReport(slot, buffer) == -1) {
        state.states[slot] = SLOT_FOUND;
        state.cardPresent = 0;
        return kReadFailed;
    }
    state.states[slot] = SLOT_OPEN;
    std::copy(buffer.begin(), buffer.end(), values);
    return buffer[frame::kResult];
}

extern "C" VORLAN_API int32_t VORLAN_CALL SetZunOnce(uint16_t slot, const uint8_t* rawData) {
    slot = ClampSlot(slot);
    if (!EnsureOpen(slot)) {
        return kResultNoCard;
    }

    const OutputReport report =
        BuildRawReport(std::span<const uint8_t, kRawDataSize>(rawData, kRawDataSize));
    const int written = hid_write(HandleOf(slot), report.data(), report.size());

    // The card is closed after every raw command, and found anew by the next
    // call on it.
    CloseZunDevice(slot);
    ProcessState& state = State();
    state.states[slot] = SLOT_FOUND;
    state.cardPresent = 0;
    // A write that did not go out is told as such, as SetZunParam does.
    return written >= 1 ? kWritten : written;
}
