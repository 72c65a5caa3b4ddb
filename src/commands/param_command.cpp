// SetZunParam: sends one parameter command to a card.
#include "commands/output_reports.hpp"
#include "device/result_codes.hpp"
#include "device/slot_table.hpp"
#include "vorlan.h"

using namespace vorlan;

extern "C" VORLAN_API int32_t VORLAN_CALL SetZunParam(uint16_t slot, uint8_t code,
                                                      const uint8_t* paramData) {
    slot = ClampSlot(slot);
    ProcessState& state = State();

    if (state.states[slot] != SLOT_OPEN && OpenZunDevice(slot) < 0) {
        state.states[slot] = SLOT_FOUND;
        return kResultNoCard;
    }

    const OutputReport report =
        BuildParamReport(state.reportVariant, slot, code,
                         std::span<const uint8_t, kParamDataSize>(paramData, kParamDataSize));
    const int written = hid_write(HandleOf(slot), report.data(), report.size());
    if (written >= 1) {
        state.states[slot] = SLOT_OPEN;
        return code;
    }
    // Kept open but marked found: the next call on the slot opens it anew.
    state.states[slot] = SLOT_FOUND;
    return written;
}
