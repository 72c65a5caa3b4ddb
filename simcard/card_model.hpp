// The model of a card behind the simulated card library: what a card sends
// at each moment, as pure functions of the frame number, so the stream is
// the same on every run and easy to check.
//
// A card sends one report each millisecond. Report k is a kind-34
// acquisition frame of 24 unsigned 16-bit values: three samples of eight
// channels, value j belonging to channel j % 8. Channels 0 to 3 carry sines
// of 1, 2, 5 and 10 Hz around 32768 with an amplitude of 30000; channels 4
// to 7 carry ramps that rise by 16, 32, 64 and 128 per sample and wrap at
// 65536. Every thousandth report (k % 1000 == 999) is a marker report
// instead. A read of a sensor-sized report is answered by a DS18B20 sensor
// frame of about 21.5 degrees Celsius.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorlan::simcard {

inline constexpr std::size_t kChannels = 8;
inline constexpr std::size_t kSamplesPerFrame = 3;
inline constexpr uint32_t kSamplesPerSecond = 3000;  // per channel
inline constexpr uint16_t kReportsPerSecond = 1000;
inline constexpr uint64_t kMarkerPeriod = 1000;
inline constexpr uint8_t kFrameResult = 1;
inline constexpr uint8_t kSensorResult = 1;

using Report = std::array<uint8_t, 64>;

// Sample number `sample` of `channel`, as the card measures it.
uint16_t ChannelValue(std::size_t channel, uint64_t sample);
// A sine channel's sample (channel 0 to 3) worked out with sin and lround.
// ChannelValue takes the sines from tables of one period filled with this.
uint16_t SineValue(std::size_t channel, uint64_t sample);

// What a faulty card does to a report (the simulated card's faults).
struct Flaws {
    bool badCrc = false;        // the CRC does not match
    bool unlistedKind = false;  // a record kind the card does not list
};

// Report number k of the card with the 0-based index `cardIndex`. A marker
// report has no CRC and no kind of its own, so flaws leave it as it is.
Report StreamReport(uint64_t k, uint8_t cardIndex, Flaws flaws = {});
bool IsMarkerSlot(uint64_t k);

// The DS18B20 reading at a moment: 1/16 degree steps, 21.5 degrees Celsius
// drifting by up to half a degree over a minute.
uint16_t SensorSixteenths(uint64_t nowMs);
Report SensorReport(uint64_t nowMs);

}  // namespace vorlan::simcard
