/*
 * Lays the fields of a frame struct out at fixed byte offsets of a report and adds the CRC as the
 * last step, because it covers what was written before it. The two Build overloads do this for
 * good frames. The wrong-CRC variants start from such a finished report and change only its CRC
 * bytes, while SequencedFrame fills a struct and leaves the layout to Build. Marker reports and
 * most shapes of OtherReport are written byte by byte and never sealed.
 */
#include "card_frames.hpp"

#include <algorithm>
#include <span>

#include "crc16_modbus.hpp"

namespace vcard {
namespace {

constexpr std::uint8_t kTrailingFiller = 0xEE;

// Writes the CRC of the first `covered` bytes behind them, low byte first.
void Seal(Report& report, std::size_t covered) {
    // The two CRC bytes lie outside the covered span, so their old content does not matter. A CRC
    // of 0x4B37 is stored as 37 4B.
    const std::uint16_t crc =
        Crc16ModbusByTable(std::span<const std::uint8_t>(report.data(), covered));
    report[covered] = static_cast<std::uint8_t>(crc & 0xFF);
    report[covered + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace

Report Build(const AcquisitionFrame& frame) {
    Report report{};
    report[0] = kHeaderFirst;
    report[1] = kHeaderSecond;
    report[2] = frame.kind;
    report[3] = frame.result;
    std::copy(frame.payload.begin(), frame.payload.end(), report.begin() + 4);
    std::copy(frame.infoBytes.begin(), frame.infoBytes.end(), report.begin() + 52);
    // Word 0 lands in bytes 55 and 56, word 1 in 57 and 58. The high byte goes first, the reverse
    // of the CRC's order.
    for (std::size_t w = 0; w < 2; ++w) {
        report[55 + 2 * w] = static_cast<std::uint8_t>(frame.tailWords[w] >> 8);
        report[56 + 2 * w] = static_cast<std::uint8_t>(frame.tailWords[w] & 0xFF);
    }
    report[59] = frame.tailBytes[0];
    report[60] = frame.tailBytes[1];
    report[61] = frame.spare;
    Seal(report, 62);
    return report;
}

Report Build(const SensorFrame& frame) {
    Report report{};
    // The fill has to come before the fields, which it would otherwise wipe out. Bytes 16 onward
    // keep it.
    report.fill(kTrailingFiller);
    report[0] = frame.lead;
    report[1] = kHeaderFirst;
    report[2] = kHeaderSecond;
    report[3] = kSensorFrameKind;
    report[4] = frame.result;
    report[5] = frame.sensorKind;
    std::copy(frame.data.begin(), frame.data.end(), report.begin() + 6);
    Seal(report, 14);
    return report;
}

Report MarkerReport(std::uint8_t lead, std::uint8_t tailByte) {
    Report report{};
    report.fill(kTrailingFiller);
    report[0] = lead;
    report[1] = kHeaderFirst;
    report[2] = kHeaderSecond;
    report[3] = kMarkerKind;
    report[59] = tailByte;
    return report;
}

Report WithSwappedCrc(AcquisitionFrame frame) {
    Report report = Build(frame);
    // With equal CRC bytes the exchange would change nothing and leave a valid frame. A new spare
    // byte gives a new CRC, and the loop repeats until the bytes differ.
    while (report[62] == report[63]) {
        ++frame.spare;
        report = Build(frame);
    }
    std::swap(report[62], report[63]);
    return report;
}

Report WithFlippedCrcBit(const AcquisitionFrame& frame, int bit) {
    Report report = Build(frame);
    // Bits 0 to 7 are in the low CRC byte, 8 to 15 in the high one: bit 10 flips mask 0x04 in byte
    // 63. Values outside 0 to 15 would miss the CRC.
    report[62 + bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
    return report;
}

Report OtherReport(std::uint32_t variant) {
    Report report{};
    switch (variant % 4) {
        case 0:
            break;
        case 1:
            report = Build(SensorFrame{.result = 0x5C, .sensorKind = 2, .data = {0, 0, 0, 16}});
            break;
        case 2:
            report.fill(0x6D);
            report[0] = kHeaderFirst;
            report[1] = 0x00;
            break;
        default:
            for (std::size_t i = 0; i < report.size(); ++i) {
                // Adding the variant makes successive patterns differ: byte 2 is 0x35 for variant
                // 3 and 0x39 for variant 7.
                report[i] = static_cast<std::uint8_t>(0x30 + i + variant);
            }
            // Bytes 0 and 1 decide whether a report is a frame or a marker.
            report[0] = 0x01;
            report[1] = 0x01;
            break;
    }
    return report;
}

Report SequencedFrame(std::uint8_t kind, std::uint32_t sequence) {
    AcquisitionFrame frame{.kind = kind, .result = static_cast<std::uint8_t>(sequence & 0xFF)};
    const std::vector<std::int32_t> values = SequenceValues(kind, sequence);
    // Without values the payload stays all zeros.
    if (!values.empty()) {
        frame.payload = EncodeRecord(kind, values);
    }
    frame.infoBytes = {kind, 0x5A, 0xA5};
    // Together the words hold the whole number: 0x00012345 appears as 00 01 23 45 in bytes 55 to
    // 58, with 0x45 also in the result byte.
    frame.tailWords = {static_cast<std::uint16_t>(sequence >> 16),
                       static_cast<std::uint16_t>(sequence & 0xFFFF)};
    frame.tailBytes = {0x7E, 0x81};
    return Build(frame);
}

}  // namespace vcard
