#include "card_model.hpp"

#include <cmath>
#include <numbers>
#include <numeric>
#include <span>

#include "input/crc16.hpp"
#include "input/frames.hpp"

namespace vorlan::simcard {

namespace {

constexpr uint8_t kAcquisitionKind = 34;
constexpr uint8_t kDs18b20Kind = 2;
// Reports that carry the frame one byte later start with a non-zero report
// ID, which hidapi keeps in place.
constexpr uint8_t kMarkerReportId = 2;
constexpr uint8_t kSensorReportId = 1;

constexpr std::array<uint32_t, 4> kSineHz = {1, 2, 5, 10};
constexpr std::array<uint32_t, 4> kRampStep = {16, 32, 64, 128};

void PutBigEndian16(Report& report, std::size_t at, uint16_t value) {
    report[at] = static_cast<uint8_t>(value >> 8);
    report[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

void Seal(Report& report, std::size_t covered) {
    const uint16_t crc = CalcCrc16(std::span<const uint8_t>(report.data(), covered));
    report[covered] = static_cast<uint8_t>(crc & 0xFF);
    report[covered + 1] = static_cast<uint8_t>(crc >> 8);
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

Report StreamReport(uint64_t k, uint8_t cardIndex) {
    Report report{};
    if (IsMarkerSlot(k)) {
        report[0] = kMarkerReportId;
        report[1] = kHeader0;
        report[2] = kHeader1;
        report[3] = kMarkerKind;
        return report;
    }
    report[0] = kHeader0;
    report[1] = kHeader1;
    report[frame::kKind] = kAcquisitionKind;
    report[frame::kResult] = kFrameResult;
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
            PutBigEndian16(report, frame::kPayload + 2 * (s * kChannels + channel), samples[s]);
        }
    }
    report[frame::kInfo1] = kChannels;
    report[frame::kInfo2] = kSamplesPerFrame;
    report[frame::kInfo3] = cardIndex;
    PutBigEndian16(report, frame::kTailWord0, static_cast<uint16_t>(k & 0xFFFF));
    PutBigEndian16(report, frame::kTailWord1, kReportsPerSecond);
    Seal(report, frame::kCrcCovered);
    return report;
}

uint16_t SensorSixteenths(uint64_t nowMs) {
    const double minutes = static_cast<double>(nowMs) / 60000.0;
    return static_cast<uint16_t>(344 + std::lround(8 * std::sin(2 * std::numbers::pi * minutes)));
}

Report SensorReport(uint64_t nowMs) {
    Report report{};
    report[0] = kSensorReportId;
    report[1] = kHeader0;
    report[2] = kHeader1;
    report[3] = kSensorFrameKind;
    report[4] = kSensorResult;
    report[5] = kDs18b20Kind;
    // The card's sensor pairs count the high byte as 255.
    const uint16_t sixteenths = SensorSixteenths(nowMs);
    report[8] = static_cast<uint8_t>(sixteenths / 255);
    report[9] = static_cast<uint8_t>(sixteenths % 255);
    Seal(report, kSensorReportSize - 2);
    return report;
}

}  // namespace vorlan::simcard
