#include <algorithm>
#include <array>

#include "commands/commands.hpp"
#include "commands/output_reports.hpp"
#include "device/read_report.hpp"
#include "device/slot_rules.hpp"
#include "device/slot_table.hpp"
#include "platform/trace.hpp"

namespace vorlan {

namespace {
constexpr int32_t kRawReadFailed = 1;
constexpr int32_t kRawWritten = 1;
// GetZunOnce tests nothing and answers byte 3 of whatever came: the result
// byte, when the report is an acquisition frame.
constexpr std::size_t kRawResultByte = 3;

int Write(uint16_t slot, const OutputReport& report) {
    hid_device* const device = SlotAt(slot).handle;
    const int written = hid_write(device, report.data(), report.size());
    if (written < 1) {
        VORLAN_TRACE("slot %u: write of report ID %u gave %d: %ls", slot, report[0], written,
                     HidErrorText(device));
    }
    return written;
}
}  // namespace

int32_t SendParam(uint16_t slot, uint8_t code,
                  std::span<const uint8_t, VORLAN_PARAM_DATA_SIZE> paramData) {
    const int written = Write(slot, BuildParamReport(ParamReportId(), slot, code, paramData));
    if (written >= 1) {
        return code;
    }
    OnParamWriteFailed(slot);
    return written;
}

int32_t ReadRaw(uint16_t slot, std::span<int32_t, VORLAN_RAW_VALUES_SIZE> values) {
    std::array<uint8_t, kReportSize> buffer{};
    if (ReadReport(slot, buffer) == -1) {
        OnRawReadFailed(slot);
        return kRawReadFailed;
    }
    std::ranges::copy(buffer, values.begin());
    return buffer[kRawResultByte];
}

int32_t WriteRaw(uint16_t slot, std::span<const uint8_t, VORLAN_RAW_DATA_SIZE> rawData) {
    const int written = Write(slot, BuildRawReport(rawData));
    OnRawWritten(slot);
    // A write that did not go out is told as such, as SetZunParam does.
    return written >= 1 ? kRawWritten : written;
}

}  // namespace vorlan
