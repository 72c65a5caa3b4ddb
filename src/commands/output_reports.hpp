// The two output reports the library sends, built as pure functions. Both
// are 17 bytes: a report ID and 16 bytes for the card. hid_write extends
// them to the card's output report length where the platform needs that.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlan.h"

namespace vorlan {

inline constexpr std::size_t kOutputReportSize = 17;
inline constexpr std::size_t kParamDataSize = VORLAN_PARAM_DATA_SIZE;
inline constexpr std::size_t kRawDataSize = VORLAN_RAW_DATA_SIZE;

using OutputReport = std::array<uint8_t, kOutputReportSize>;

// `reportId` is 2 once a card has sent a marker report, else 0.
constexpr OutputReport BuildParamReport(uint8_t reportId, uint16_t slot, uint8_t code,
                                        std::span<const uint8_t, kParamDataSize> data) {
    OutputReport report{};
    report[0] = reportId;
    report[1] = static_cast<uint8_t>(slot);
    report[2] = code;
    std::copy(data.begin(), data.end(), report.begin() + 3);
    return report;
}

// The raw report always goes out with report ID 0.
constexpr OutputReport BuildRawReport(std::span<const uint8_t, kRawDataSize> data) {
    OutputReport report{};
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return report;
}

}  // namespace vorlan
