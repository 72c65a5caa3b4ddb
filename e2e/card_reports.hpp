// Reports the scenarios have the cards send, built with the card's own
// frame code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "card_frames.hpp"

namespace e2e {

// A 64-byte report with every byte distinct from its neighbours: byte k is
// k * 7 + `seed`, then bytes 0 and 3 as given.
vcard::Report PatternReport(std::uint8_t seed, std::uint8_t byte0, std::uint8_t byte3);

// A valid DS18B20 sensor frame reading 1.00 degree (pair 0, 16).
vcard::Report SensorFrameReading100(std::uint8_t result);

// A marker report followed by three reports that are no frame: the four
// reports a GetZunData call with count 0 consumes.
std::vector<vcard::Report> MarkerAndThreeOthers(std::uint8_t tailByte);

// `count` reports that are no frame and no marker.
std::vector<vcard::Report> OtherReports(std::size_t count);

// Report bytes as the int32 elements the library hands them over in.
std::vector<std::int32_t> AsValues(const vcard::Report& report);

}  // namespace e2e
