// The few places where the fuzz targets reach past the exported functions
// into the library: its process state and its record decoder. Kept in this
// one file, so that a change of the library's insides is mended here and
// nowhere else; everything else the targets do goes through vorlan.h.
#pragma once

#include <cstdint>
#include <span>

#include "device/slot_table.hpp"
#include "input/frames.hpp"
#include "input/record_decoder.hpp"
#include "platform/trace.hpp"

namespace vorlan::fuzz {

// The library's state as right after loading, with the VORLAN_DEBUG trace
// on or off as if the environment had asked for it at load.
inline void ResetLibrary(bool traceOn) {
    State() = ProcessState{};
    g_traceOn = traceOn;
}

// The report ID the next parameter command sends (0, or 2 after a marker
// report), and setting it as a marker report would.
inline uint8_t ParamReportId() {
    return State().paramReportId;
}
inline void SetParamReportId(uint8_t id) {
    State().paramReportId = id;
}

// Whether the library takes a report for an acquisition frame.
inline bool AcceptsFrame(std::span<const uint8_t, kReportSize> report) {
    return IsAcceptedFrame(report);
}

// What one record did to the caller's arrays and to the call.
struct DecodedRecord {
    uint32_t valuesWritten;
    uint32_t fillLimit;  // in force after the record
};

// Decodes the record of one accepted 64-byte frame into values[writeIndex]
// onwards; `info` holds the header record the acquisition loop has just
// written, and the record may change its element 2.
inline DecodedRecord DecodeOneRecord(std::span<const uint8_t, kReportSize> frame,
                                     std::span<int32_t> values, uint32_t writeIndex,
                                     std::span<int32_t, 5> info, uint32_t fillLimit) {
    // The decoder says what the record did; the acquisition loop applies it.
    const RecordOutcome outcome = DecodeRecord(frame, values, writeIndex);
    if (outcome.info2) {
        info[2] = *outcome.info2;
    }
    return {outcome.valuesWritten, outcome.fillLimit.value_or(fillLimit)};
}

}  // namespace vorlan::fuzz
