/*
 * Builds single reports and lists of them for cards to send, and widens a report for comparison
 * with the library's output. The functions share no state.
 */
#include "card_reports.hpp"

namespace e2e {

vcard::Report PatternReport(std::uint8_t seed, std::uint8_t byte0, std::uint8_t byte3) {
    vcard::Report report{};
    // The sum wraps at 256. As 7 is odd, all 64 bytes differ until bytes 0 and 3 are replaced.
    for (std::size_t k = 0; k < report.size(); ++k) {
        report[k] = static_cast<std::uint8_t>(k * 7 + seed);
    }
    report[0] = byte0;
    report[3] = byte3;
    return report;
}

vcard::Report SensorFrameReading100(std::uint8_t result) {
    return vcard::Build(
        vcard::SensorFrame{.result = result, .sensorKind = 2, .data = {0, 0, 0, 16, 0, 0, 0, 0}});
}

std::vector<vcard::Report> MarkerAndThreeOthers(std::uint8_t tailByte) {
    std::vector<vcard::Report> reports{vcard::MarkerReport(0x02, tailByte)};
    for (std::uint32_t i = 0; i < 3; ++i) {
        reports.push_back(vcard::OtherReport(i));
    }
    return reports;
}

std::vector<vcard::Report> OtherReports(std::size_t count) {
    std::vector<vcard::Report> reports;
    for (std::size_t i = 0; i < count; ++i) {
        reports.push_back(vcard::OtherReport(static_cast<std::uint32_t>(i)));
    }
    return reports;
}

// Each byte becomes one element from 0 to 255, without sign or packing.
std::vector<std::int32_t> AsValues(const vcard::Report& report) {
    return {report.begin(), report.end()};
}

}  // namespace e2e
