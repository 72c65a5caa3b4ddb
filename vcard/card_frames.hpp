// The reports the card sends: acquisition frames, sensor frames, marker
// reports, and reports the host must not take for a frame.
#pragma once

#include <array>
#include <cstdint>

#include "record_layouts.hpp"
#include "report.hpp"

namespace vcard {

// Kind byte of a sensor frame and of a marker report.
inline constexpr std::uint8_t kSensorFrameKind = 17;
inline constexpr std::uint8_t kMarkerKind = 20;

// An acquisition frame: header at byte 0, CRC of bytes 0..61 at 62 (low) and
// 63 (high).
struct AcquisitionFrame {
    std::uint8_t kind = 20;
    std::uint8_t result = 0;                   // byte 3
    Payload payload{};                         // bytes 4..51
    std::array<std::uint8_t, 3> infoBytes{};   // bytes 52..54
    std::array<std::uint16_t, 2> tailWords{};  // bytes 55..58, high byte first
    std::array<std::uint8_t, 2> tailBytes{};   // bytes 59, 60
    std::uint8_t spare = 0;                    // byte 61, covered by the CRC only
};

// A sensor frame in the first 16 bytes of a report: a lead byte (where a
// report ID would stand), header at 1 and 2, kind 17 at 3, CRC of bytes 0..13
// at 14 (low) and 15 (high). The rest of the report is filler.
struct SensorFrame {
    std::uint8_t lead = 0x02;            // byte 0
    std::uint8_t result = 0;             // byte 4
    std::uint8_t sensorKind = 2;         // byte 5
    std::array<std::uint8_t, 8> data{};  // bytes 6..13: four (high, low) pairs
};

Report Build(const AcquisitionFrame& frame);
Report Build(const SensorFrame& frame);

// The header and kind 20 one byte later than in an acquisition frame, as a
// card that numbers its reports sends them. Its last bytes hold no CRC.
Report MarkerReport(std::uint8_t lead, std::uint8_t tailByte);

// A sealed frame whose two CRC bytes are exchanged, and one with a single CRC
// bit flipped. The spare byte is chosen so that the exchange changes the frame.
Report WithSwappedCrc(AcquisitionFrame frame);
Report WithFlippedCrcBit(const AcquisitionFrame& frame, int bit);

// A report that is neither an acquisition frame nor a marker report; `variant`
// picks one of several shapes (all zeros, a sensor frame, a header that stops
// after its first byte, a pattern).
Report OtherReport(std::uint32_t variant);

// The numbered frame `sequence` of a stream of one record kind: payload from
// SequenceValues, result byte = low byte of the number, tail words = its high
// and low 16 bits.
Report SequencedFrame(std::uint8_t kind, std::uint32_t sequence);

}  // namespace vcard
