// The panel's scope model on streams built in the test: what a page is
// sent must be what the card sent, reduced without losing a spike.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "card_stream.hpp"
#include "frequency_view.hpp"
#include "scope.hpp"
#include "vorlan.h"

namespace vorlan::panel {
namespace {

constexpr int32_t kHole = VORLAN_VALUE_UNWRITTEN;

ScopeSettings settingsFor(unsigned channels, double window, double rate, unsigned columns) {
    ScopeSettings settings;
    settings.channels = channels;
    settings.windowSeconds = window;
    settings.sampleRate = rate;
    settings.columns = columns;
    return settings;
}

TEST(CardStream, KeepsValuesAndTellsWhereEachCameFrom) {
    CardStream stream(100);
    // Block 1: positions 0..3 with a hole at position 1; block 2: a hole first.
    const std::vector<int32_t> first = {10, kHole, 11, 12};
    const std::vector<int32_t> second = {kHole, kHole, 13};
    stream.append(1, first);
    stream.append(2, second);
    EXPECT_EQ(stream.end(), 4u);
    EXPECT_EQ(stream.holePositions(), 3u);
    EXPECT_EQ(stream.value(3), 13);
    const struct {
        uint64_t index, block;
        uint32_t position;
    } cases[] = {{0, 1, 0}, {1, 1, 2}, {2, 1, 3}, {3, 2, 2}};
    for (const auto& each : cases) {
        const auto origin = stream.origin(each.index);
        ASSERT_TRUE(origin) << each.index;
        EXPECT_EQ(origin->block, each.block) << each.index;
        EXPECT_EQ(origin->position, each.position) << each.index;
    }
    // A hole stands before values 1 and 3 only; two holes in a row count once.
    EXPECT_FALSE(stream.holeBefore(0, 0));
    EXPECT_TRUE(stream.holeBefore(1, 1));
    EXPECT_FALSE(stream.holeBefore(2, 2));
    EXPECT_TRUE(stream.holeBefore(3, 3));
}

TEST(CardStream, DropsTheOldestBeyondItsCapacity) {
    CardStream stream(5);
    for (uint64_t block = 1; block <= 4; ++block) {
        const std::vector<int32_t> values = {static_cast<int32_t>(block * 10),
                                             static_cast<int32_t>(block * 10 + 1)};
        stream.append(block, values);
    }
    EXPECT_EQ(stream.begin(), 3u);
    EXPECT_EQ(stream.end(), 8u);
    EXPECT_EQ(stream.value(3), 21);
    EXPECT_FALSE(stream.origin(2));
    ASSERT_TRUE(stream.origin(3));
    EXPECT_EQ(stream.origin(3)->block, 2u);
    EXPECT_EQ(stream.origin(3)->position, 1u);
}

// A block of kind-34 reports (24 values each) as the simulated card sends
// them, 1000 a second: every 1000th report a marker, one hole.
std::vector<int32_t> kind34Block(std::size_t reports, std::size_t& sent) {
    std::vector<int32_t> positions;
    for (std::size_t r = 0; r < reports; ++r, ++sent) {
        if (sent % 1000 == 999) {
            positions.push_back(kHole);
            continue;
        }
        positions.insert(positions.end(), 24, 1234);
    }
    return positions;
}

TEST(ReportRate, MeasuredOverTimeOnTheReadersClock) {
    const struct {
        std::size_t reportsPerBlock;
        uint64_t jitterMicros;  // each block's time late by up to this (less than a block)
    } cases[] = {{20, 0}, {20, 8000}, {160, 20000}, {1, 0}, {1, 900}};
    for (const auto& each : cases) {
        ReportRate rate;
        std::size_t sent = 0;
        uint64_t late = 0;
        while (sent < 8000) {  // 8 s
            const auto positions = kind34Block(each.reportsPerBlock, sent);
            late = each.jitterMicros == 0 ? 0 : (late * 7919 + 104729) % each.jitterMicros;
            rate.add(0, 34, sent * 1000 + late, positions);
        }
        EXPECT_EQ(std::lround(rate.perSecond()), 1000)
            << each.reportsPerBlock << " reports a block, " << each.jitterMicros << " us late";
    }
}

TEST(ReportRate, ABlockWhoseReadsFailedCountsOnlyTheReportsItGot) {
    // The third failed read: the failure mark 1 at position 0, the rest of
    // the block never reached.
    std::vector<int32_t> unplugged(480, kHole);
    unplugged[0] = 1;
    EXPECT_NEAR(ReportRate::reportsOf(VORLAN_READ_FAILURES, 34, unplugged), 1.0 / 24, 1e-9);
    // Holes between values are reports (markers, rejected reports), also
    // in a failed block; in a whole block every hole is one.
    std::vector<int32_t> block(48, 5);
    block.insert(block.begin() + 24, kHole);
    block.push_back(kHole);
    EXPECT_DOUBLE_EQ(ReportRate::reportsOf(0, 34, block), 4);
    EXPECT_DOUBLE_EQ(ReportRate::reportsOf(VORLAN_READ_FAILURES, 34, block), 3);

    ReportRate rate;
    std::size_t sent = 0;
    for (int b = 1; b <= 200; ++b) {
        rate.add(0, 34, sent * 1000, kind34Block(20, sent));
    }
    rate.add(VORLAN_READ_FAILURES, 34, sent * 1000 + 20000, unplugged);
    EXPECT_LE(rate.perSecond(), 1000.0);
    EXPECT_GT(rate.perSecond(), 990.0);
    // A new reader's clock starts again: the rate starts from its blocks.
    rate.add(0, 34, 20000, kind34Block(20, sent));
    EXPECT_EQ(rate.perSecond(), 0);
    rate.add(0, 34, 40000, kind34Block(20, sent));
    EXPECT_EQ(std::lround(rate.perSecond()), 1000);
}

TEST(Scope, ColumnsKeepEveryChannelsLeastAndGreatestSample) {
    // Two channels, interleaved; channel 1 has one spike.
    CardStream stream(1000);
    std::vector<int32_t> values;
    for (int32_t sample = 0; sample < 40; ++sample) {
        values.push_back(sample);                         // channel 0: a ramp
        values.push_back(sample == 13 ? 9999 : -sample);  // channel 1
    }
    stream.append(1, values);
    Scope scope;
    scope.configure(settingsFor(2, 1, 40, 4), stream);  // 40 samples in 4 columns of 10
    ASSERT_EQ(scope.samplesPerColumn(), 10u);
    const auto& columns = scope.runningColumns();
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[1].firstSample, 10u);
    EXPECT_EQ(columns[1].least[0], 10);
    EXPECT_EQ(columns[1].greatest[0], 19);
    EXPECT_EQ(columns[1].greatest[1], 9999);
    EXPECT_EQ(columns[1].least[1], -19);
    EXPECT_EQ(columns[2].greatest[1], -20);
    for (const Column& column : columns) {
        EXPECT_FALSE(column.gap);
    }
    const auto statistics = scope.statistics();
    EXPECT_EQ(statistics[0].least, 0);
    EXPECT_EQ(statistics[0].greatest, 39);
    EXPECT_DOUBLE_EQ(statistics[0].mean, 19.5);
    double squares = 0;
    for (int s = 0; s < 40; ++s) {
        squares += s * s;
    }
    EXPECT_NEAR(statistics[0].rms, std::sqrt(squares / 40), 1e-9);
}

// The window's statistics come from chunks of columns summed up as they
// came; they must be those of every sample in the window, while the window
// slides over chunk boundaries and spikes enter and leave it.
TEST(Scope, StatisticsOfASlidingWindowAreThoseOfItsSamples) {
    constexpr unsigned kChannels = 3;
    constexpr uint64_t kWindow = 1000;  // samples: 1 s at 1000 samples/s
    CardStream stream(1 << 16);
    Scope scope;
    // 2 samples a column, 500 columns: several chunks in the window.
    scope.configure(settingsFor(kChannels, 1, 1000, 500), stream);
    std::vector<int32_t> all;  // every value sent, channel by channel
    uint32_t state = 7;
    for (uint64_t block = 1; block <= 60; ++block) {
        std::vector<int32_t> values;
        for (int i = 0; i < 77 * static_cast<int>(kChannels); ++i) {
            state = state * 1103515245U + 12345U;
            const auto value = static_cast<int32_t>((state >> 8) % 60000) - 30000;
            values.push_back(state % 97 == 0 ? value * 70 : value);  // a spike now and then
        }
        stream.append(block, values);
        all.insert(all.end(), values.begin(), values.end());
        scope.advance(stream);

        const auto statistics = scope.statistics();
        const uint64_t end = scope.endColumn() * scope.samplesPerColumn();
        const uint64_t shown =
            std::min<uint64_t>(kWindow, end - scope.firstColumn() * scope.samplesPerColumn());
        for (unsigned channel = 0; channel < kChannels; ++channel) {
            int32_t least = INT32_MAX, greatest = INT32_MIN;
            double sum = 0, squares = 0;
            for (uint64_t sample = end - shown; sample < end; ++sample) {
                const double value = all[sample * kChannels + channel];
                least = std::min(least, all[sample * kChannels + channel]);
                greatest = std::max(greatest, all[sample * kChannels + channel]);
                sum += value;
                squares += value * value;
            }
            const ChannelStatistics& each = statistics[channel];
            ASSERT_EQ(each.samples, shown) << "block " << block;
            EXPECT_EQ(each.least, least) << "block " << block << ", channel " << channel;
            EXPECT_EQ(each.greatest, greatest) << "block " << block << ", channel " << channel;
            EXPECT_NEAR(each.mean, sum / static_cast<double>(shown), 1e-6) << "block " << block;
            EXPECT_NEAR(each.rms, std::sqrt(squares / static_cast<double>(shown)), 1e-6)
                << "block " << block;
        }
    }
}

TEST(Scope, AHoleMarksItsColumnAsAGapAndMovesNoChannel) {
    CardStream stream(1000);
    std::vector<int32_t> values;
    for (int32_t sample = 0; sample < 20; ++sample) {
        if (sample == 12) {
            values.push_back(kHole);  // a marker report between two samples
        }
        values.push_back(sample);
        values.push_back(1000 + sample);
    }
    stream.append(1, values);
    Scope scope;
    scope.configure(settingsFor(2, 1, 20, 4), stream);
    const auto& columns = scope.runningColumns();
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_FALSE(columns[1].gap);
    EXPECT_TRUE(columns[2].gap);  // samples 10 to 14 hold the hole
    EXPECT_EQ(columns[2].least[1], 1010);
    EXPECT_EQ(columns[3].greatest[0], 19);
}

// A sine through `level` on channel 0 of 2: where it crosses upward.
std::vector<int32_t> twoChannelSine(int samples, double rate, double hertz, double phase) {
    std::vector<int32_t> values;
    for (int s = 0; s < samples; ++s) {
        const double wave = std::sin(2 * std::numbers::pi * hertz * s / rate + phase);
        values.push_back(static_cast<int32_t>(std::lround(32768 + 30000 * wave)));
        values.push_back(7);
    }
    return values;
}

TEST(Scope, ARisingTriggerStartsItsWindowAtTheCrossing) {
    CardStream stream(100000);
    Scope scope;
    ScopeSettings settings = settingsFor(2, 0.5, 1000, 100);
    settings.trigger.mode = TriggerMode::kNormal;
    settings.trigger.level = 32768;
    settings.trigger.preTrigger = 0;
    scope.configure(settings, stream);
    // 1 Hz, starting just after a downward pass: the first upward crossing
    // is at sample 1000 - 100 = 900 (phase of 0.1 s past the peak trough).
    const auto values = twoChannelSine(3000, 1000, 1, 2 * std::numbers::pi * 0.1);
    stream.append(1, values);
    scope.advance(stream);
    ASSERT_TRUE(scope.capture());
    const ScopeWindow& capture = *scope.capture();
    ASSERT_TRUE(capture.triggerSample);
    const uint64_t t = *capture.triggerSample;
    EXPECT_LT(stream.value((t - 1) * 2), 32768);
    EXPECT_GE(stream.value(t * 2), 32768);
    EXPECT_EQ(t, 900u);
    EXPECT_EQ(capture.columns.front().firstSample, t);
    // The next trigger is the next period's crossing, after this window.
    EXPECT_EQ(capture.captureNumber, 1u);
    const auto more = twoChannelSine(3000, 1000, 1, 2 * std::numbers::pi * 0.1);
    stream.append(2, more);
    scope.advance(stream);
    EXPECT_EQ(*scope.capture()->triggerSample, 1900u);
}

// At 100 % pre-trigger the window ends with the trigger: its last sample.
TEST(Scope, AWholeWindowBeforeTheTriggerStillHoldsTheTrigger) {
    for (const double pre : {1.0, 0.999, 0.5}) {
        CardStream stream(100000);
        Scope scope;
        ScopeSettings settings = settingsFor(2, 0.5, 1000, 100);
        settings.trigger.mode = TriggerMode::kNormal;
        settings.trigger.level = 32768;
        settings.trigger.preTrigger = pre;
        scope.configure(settings, stream);
        stream.append(1, twoChannelSine(3000, 1000, 1, 2 * std::numbers::pi * 0.1));
        scope.advance(stream);
        ASSERT_TRUE(scope.capture()) << pre;
        const ScopeWindow& capture = *scope.capture();
        ASSERT_TRUE(capture.triggerSample) << pre;
        const uint64_t first = capture.columns.front().firstSample;
        const uint64_t end = capture.columns.back().firstSample + capture.columns.back().samples;
        EXPECT_EQ(end - first, 500u) << pre;
        EXPECT_GE(*capture.triggerSample, first) << pre;
        EXPECT_LT(*capture.triggerSample, end) << pre;
        if (pre == 1.0) {
            EXPECT_EQ(*capture.triggerSample, end - 1);
        }
    }
}

TEST(Scope, TriggerModesAndEdges) {
    const struct {
        TriggerMode mode;
        TriggerEdge edge;
        double level;
        bool captured;      // after 2 s of a 1 Hz sine
        bool triggerFound;  // the capture has a trigger sample
    } cases[] = {
        {TriggerMode::kNormal, TriggerEdge::kFalling, 32768, true, true},
        {TriggerMode::kNormal, TriggerEdge::kRising, 70000, false, false},  // never reached
        {TriggerMode::kAuto, TriggerEdge::kRising, 70000, true, false},     // free window
        {TriggerMode::kSingle, TriggerEdge::kRising, 32768, true, true},
    };
    for (const auto& each : cases) {
        CardStream stream(100000);
        Scope scope;
        ScopeSettings settings = settingsFor(2, 0.5, 1000, 50);
        settings.trigger = {each.mode, each.edge, 0, each.level, 0.25};
        scope.configure(settings, stream);
        stream.append(1, twoChannelSine(2000, 1000, 1, 0.3));
        scope.advance(stream);
        EXPECT_EQ(scope.capture().has_value(), each.captured);
        if (scope.capture()) {
            EXPECT_EQ(scope.capture()->triggerSample.has_value(), each.triggerFound);
        }
        if (each.mode == TriggerMode::kSingle) {
            EXPECT_FALSE(scope.armed());
            stream.append(2, twoChannelSine(2000, 1000, 1, 0.3));
            scope.advance(stream);
            EXPECT_EQ(scope.capture()->captureNumber, 1u);  // stays until armed again
            scope.arm();
            stream.append(3, twoChannelSine(2000, 1000, 1, 0.3));
            scope.advance(stream);
            EXPECT_EQ(scope.capture()->captureNumber, 2u);
        }
    }
}

// A sine as the simulated card measures it: rounded to whole counts.
std::vector<double> measuredSine(double hertz, double seconds, double rate, double phase) {
    const std::size_t n = spectrumLength(static_cast<uint64_t>(std::llround(seconds * rate)));
    std::vector<double> samples;
    samples.reserve(n);
    for (std::size_t s = 0; s < n; ++s) {
        const double wave =
            std::sin(2 * std::numbers::pi * hertz * static_cast<double>(s) / rate + phase);
        samples.push_back(std::floor(32768 + 30000 * wave + 0.5));
    }
    return samples;
}

TEST(Spectrum, ASinePeaksAtItsFrequencyWithItsAmplitude) {
    const double rate = 3000;
    const std::vector<double> samples = measuredSine(10, 5, rate, 0);
    for (const auto function : {WindowFunction::kHann, WindowFunction::kRectangular,
                                WindowFunction::kBlackman, WindowFunction::kFlatTop}) {
        const Spectrum spectrum = computeSpectrum(samples, rate, function);
        // Every bin at its own frequency: none merged.
        ASSERT_EQ(spectrum.decibels.size(), 4097u);
        EXPECT_DOUBLE_EQ(spectrum.binHertz, rate / 8192);
        std::size_t peak = 1;
        for (std::size_t k = 2; k < spectrum.decibels.size(); ++k) {
            if (spectrum.decibels[k] > spectrum.decibels[peak]) {
                peak = k;
            }
        }
        EXPECT_NEAR(static_cast<double>(peak) * spectrum.binHertz, 10.0, spectrum.binHertz);
        // 30000 is 89.5 dB; a window's scalloping loses up to a few dB.
        EXPECT_NEAR(spectrum.decibels[peak], 20 * std::log10(30000.0), 4.0);
        EXPECT_GT(spectrum.decibels[peak] - spectrum.decibels[0], 30.0);  // the mean is taken out
    }
    EXPECT_EQ(powerOfTwoBelow(15000), 8192u);
    EXPECT_EQ(powerOfTwoBelow(1), 1u);
    EXPECT_EQ(spectrumLength(uint64_t{60} * 3000), 65536u);
    EXPECT_EQ(spectrumLength(uint64_t{5} * 3000), 8192u);
}

// The peak between the bins reads the sine's frequency to 0.01 Hz and its
// amplitude to 0.1 dB under every window function, wherever the frequency
// falls between two bins (1 Hz in 60 s: bin 21.85 of 0.046 Hz; 2 Hz in
// 5 s: bin 5.46 of 0.37 Hz, the bins the page once labelled 0.73 and
// 1.83 Hz).
TEST(Spectrum, ThePeakLiesBetweenTheBinsAtTheSinesFrequency) {
    const struct {
        double hertz, seconds, phase;
    } cases[] = {
        {1, 60, 0},  {2, 5, 0},        {5, 1, 1.0},  {10, 5, 2.0},
        {3, 2, 0.5}, {123.4, 10, 0.3}, {0.5, 60, 0}, {2.5, 20, 3.0},
    };
    const double rate = 3000;
    for (const auto& each : cases) {
        const std::vector<double> samples =
            measuredSine(each.hertz, each.seconds, rate, each.phase);
        for (const auto function :
             {WindowFunction::kRectangular, WindowFunction::kHann, WindowFunction::kHamming,
              WindowFunction::kBlackman, WindowFunction::kFlatTop}) {
            const Spectrum spectrum = computeSpectrum(samples, rate, function);
            const std::string what = std::to_string(each.hertz) + " Hz over " +
                                     std::to_string(each.seconds) + " s, " +
                                     std::string(windowFunctionName(function));
            EXPECT_NEAR(spectrum.peakHertz, each.hertz, 0.005) << what;
            EXPECT_NEAR(spectrum.peakDecibels, 20 * std::log10(30000.0), 0.1) << what;
        }
    }
}

}  // namespace
}  // namespace vorlan::panel
