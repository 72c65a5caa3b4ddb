// Arbitrary 16-byte reports through the whole sensor path, ZunSencer on a
// simulated card: it must write at most 10 name bytes and 4 values, and
// nothing at all for a report that is no valid sensor frame.
//
// Input: 1 flag byte, then the report. With bit 0 of the flag the header,
// kind and CRC are made valid, so every sensor kind is decoded. Whether a
// report is a valid sensor frame is told by the card's own CRC (vcard),
// not by the library's test.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "card_frames.hpp"
#include "crc16_modbus.hpp"
#include "documented.hpp"
#include "hid_sim.hpp"
#include "library_access.hpp"
#include "vorlan.h"

namespace {
constexpr uint8_t kNameCanary = 0xA5;
constexpr int32_t kValueCanary = 0x5EEDBEEF;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorlan;
    using namespace vorlan::fuzz;
    if (size < 1) {
        return 0;
    }
    std::array<uint8_t, 16> report{};
    std::memcpy(report.data(), data + 1, std::min<std::size_t>(size - 1, report.size()));
    if ((data[0] & 1) != 0) {
        report[1] = vcard::kHeaderFirst;
        report[2] = vcard::kHeaderSecond;
        report[3] = vcard::kSensorFrameKind;
        const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(14));
        report[14] = static_cast<uint8_t>(crc);
        report[15] = static_cast<uint8_t>(crc >> 8);
    }

    sim::Reset();
    ResetLibrary(false);
    const auto card = sim::AddCard();
    // Sent as a 64-byte report: the readout must take only the first 16.
    sim::Bytes sent(report.begin(), report.end());
    sent.resize(64, 0xEE);
    if (sent[0] == 0) {
        sent.insert(sent.begin(), 0);  // keep byte 0 in place behind the dropped report ID
        sent.pop_back();
    }
    sim::SendReport(card, sent);

    // The documented buffers, with 4 guard elements on each side.
    std::array<uint8_t, documented::kSensorNameBytes + 8> name;
    name.fill(kNameCanary);
    std::array<int32_t, documented::kSensorValueElements + 4> values;
    values.fill(kValueCanary);
    SetParamReportId(2);  // as after a marker report: a sensor frame sets it to 0
    const int32_t result = ZunSencer(name.data() + 4, values.data() + 2);

    const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(report).first(14));
    const bool valid = report[1] == vcard::kHeaderFirst && report[2] == vcard::kHeaderSecond &&
                       report[3] == vcard::kSensorFrameKind && report[14] == (crc & 0xFF) &&
                       report[15] == (crc >> 8);
    if (result != report[4]) {
        std::abort();
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool mayWrite = valid && i >= 4 && i < 4 + documented::kSensorNameBytes;
        if (!mayWrite && name[i] != kNameCanary) {
            std::abort();
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool mayWrite = valid && i >= 2 && i < 2 + documented::kSensorValueElements;
        if (!mayWrite && values[i] != kValueCanary) {
            std::abort();
        }
        if (mayWrite && values[i] != kValueCanary && values[i] < 0) {
            std::abort();  // no reading is negative
        }
    }
    if (ParamReportId() != (valid ? 0 : 2) || !sim::Faults().empty()) {
        std::abort();
    }
    return 0;
}
