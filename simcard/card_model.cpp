#include "card_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "card_frames.hpp"
#include "input/frames.hpp"

namespace vorlan::simcard {

namespace {

constexpr uint8_t kAcquisitionKind = 34;
constexpr uint8_t kDs18b20Kind = 2;
// A record kind outside the card's list: its frames carry a valid CRC but no
// layout a host knows.
constexpr uint8_t kUnlistedKind = 50;
static_assert(std::find(vcard::kRecordKinds.begin(), vcard::kRecordKinds.end(), kUnlistedKind) ==
              vcard::kRecordKinds.end());
// Reports that carry the frame one byte later start with a non-zero report
// ID, which hidapi keeps in place.
constexpr uint8_t kMarkerReportId = 2;
constexpr uint8_t kSensorReportId = 1;

constexpr std::array<uint32_t, 4> kSineHz = {1, 2, 5, 10};
constexpr std::array<uint32_t, 4> kRampStep = {16, 32, 64, 128};

// The payload starts at byte 4 of the frame.
void PutBigEndian16(vcard::Payload& payload, std::size_t at, uint16_t value) {
    payload.at(at - frame::kPayload) = static_cast<uint8_t>(value >> 8);
    payload.at(at - frame::kPayload + 1) = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

uint16_t SineValue(std::size_t channel, uint64_t sample) {
    const double seconds = static_cast<double>(sample) / kSamplesPerSecond;
    const double wave = std::sin(2 * std::numbers::pi * kSineHz[channel] * seconds);
    return static_cast<uint16_t>(std::lround(32768 + 30000 * wave));
}

namespace {

// One period of each sine channel, worked out once: the card model runs for
// every report of every simulated card, and sin and lround were most of its
// time.
constexpr std::array<std::size_t, kSineHz.size()> kSinePeriods = [] {
    std::array<std::size_t, kSineHz.size()> periods{};
    for (std::size_t channel = 0; channel < periods.size(); ++channel) {
        periods[channel] = static_cast<std::size_t>(kSamplesPerSecond / kSineHz[channel]);
    }
    return periods;
}();

class SineTables {
  public:
    SineTables() {
        std::size_t start = 0;
        for (std::size_t channel = 0; channel < kSineHz.size(); ++channel) {
            starts_[channel] = start;
            for (std::size_t i = 0; i < kSinePeriods[channel]; ++i) {
                values_[start + i] = SineValue(channel, i);
            }
            start += kSinePeriods[channel];
        }
    }

    [[nodiscard]] uint16_t At(std::size_t channel, uint64_t sample) const {
        return values_[starts_[channel] + sample % kSinePeriods[channel]];
    }

    // Samples first, first + 1, ... of one channel: one division for all.
    template <std::size_t Count>
    [[nodiscard]] std::array<uint16_t, Count> Run(std::size_t channel, uint64_t first) const {
        const std::size_t period = kSinePeriods[channel];
        std::size_t phase = first % period;
        std::array<uint16_t, Count> run{};
        for (uint16_t& value : run) {
            value = values_[starts_[channel] + phase];
            phase = phase + 1 == period ? 0 : phase + 1;
        }
        return run;
    }

  private:
    static constexpr std::size_t kValues =
        std::accumulate(kSinePeriods.begin(), kSinePeriods.end(), std::size_t{0});
    static_assert(kValues == 3000 + 1500 + 600 + 300);
    std::array<uint16_t, kValues> values_{};
    std::array<std::size_t, kSineHz.size()> starts_{};
};

const SineTables& Sines() {
    static const SineTables kTables;
    return kTables;
}

}  // namespace

uint16_t ChannelValue(std::size_t channel, uint64_t sample) {
    if (channel < kSineHz.size()) {
        return Sines().At(channel, sample);
    }
    return static_cast<uint16_t>(sample * kRampStep[(channel - kSineHz.size()) % 4]);
}

bool IsMarkerSlot(uint64_t k) {
    return k % kMarkerPeriod == kMarkerPeriod - 1;
}

Report StreamReport(uint64_t k, uint8_t cardIndex, Flaws flaws) {
    if (IsMarkerSlot(k)) {
        Report report{};
        report[0] = kMarkerReportId;
        report[1] = kHeader0;
        report[2] = kHeader1;
        report[3] = kMarkerKind;
        return report;
    }
    // The card's own encoder seals the frame, with a CRC of its own: a fault
    // in the CRC of the library the simulated card runs with cannot hide
    // behind the same fault here.
    vcard::AcquisitionFrame frame{.kind = flaws.unlistedKind ? kUnlistedKind : kAcquisitionKind,
                                  .result = kFrameResult};
    // Value j is sample j / 8 of the frame, channel j % 8.
    const uint64_t first = k * kSamplesPerFrame;
    const SineTables& sines = Sines();
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        std::array<uint16_t, kSamplesPerFrame> samples{};
        if (channel < kSineHz.size()) {
            samples = sines.Run<kSamplesPerFrame>(channel, first);
        } else {
            for (std::size_t s = 0; s < kSamplesPerFrame; ++s) {
                samples[s] = ChannelValue(channel, first + s);
            }
        }
        for (std::size_t s = 0; s < kSamplesPerFrame; ++s) {
            PutBigEndian16(frame.payload, frame::kPayload + 2 * (s * kChannels + channel),
                           samples[s]);
        }
    }
    frame.infoBytes = {kChannels, kSamplesPerFrame, cardIndex};
    frame.tailWords = {static_cast<uint16_t>(k & 0xFFFF), kReportsPerSecond};
    return flaws.badCrc ? vcard::WithFlippedCrcBit(frame, 0) : vcard::Build(frame);
}

uint16_t SensorSixteenths(uint64_t nowMs) {
    const double minutes = static_cast<double>(nowMs) / 60000.0;
    return static_cast<uint16_t>(344 + std::lround(8 * std::sin(2 * std::numbers::pi * minutes)));
}

Report SensorReport(uint64_t nowMs) {
    // The card's sensor pairs count the high byte as 255; the reading is the
    // second pair.
    const uint16_t sixteenths = SensorSixteenths(nowMs);
    Report report = vcard::Build(
        vcard::SensorFrame{.lead = kSensorReportId,
                           .result = kSensorResult,
                           .sensorKind = kDs18b20Kind,
                           .data = {0, 0, static_cast<uint8_t>(sixteenths / 255),
                                    static_cast<uint8_t>(sixteenths % 255), 0, 0, 0, 0}});
    // A sensor-sized read takes the frame alone; the rest stays zero, as
    // the card sends it.
    std::fill(report.begin() + kSensorReportSize, report.end(), 0);
    return report;
}

}  // namespace vorlan::simcard
