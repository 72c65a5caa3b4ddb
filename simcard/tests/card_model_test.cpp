// The simulated card, read through the library's own functions: what a
// developer sees when the simulated card library stands in for a card.
#include <vorlan.h>

#include <array>
#include <string>
#include <vector>

#include "card_model.hpp"
#include "card_stream.hpp"
#include "sim_fixture.hpp"

namespace vorlan::simcard {
namespace {

using ::testing::StartsWith;

class SimulatedCardTest : public test::SimTest {
  protected:
    CardStreams streams_;
    std::vector<int32_t> values_ = std::vector<int32_t>(VORLAN_DATA_VALUES_MAX, 0);
    std::array<int32_t, 5> info_{};
    std::array<int32_t, 2> tailWords_{};
    std::array<int32_t, 2> tailBytes_{};

    int32_t ReadBlock(uint16_t slot, uint32_t count) {
        return GetZunData(slot, values_.data(), count, info_.data(), tailWords_.data(),
                          tailBytes_.data());
    }
};

TEST(CardModel, ChannelsAreSinesAndRamps) {
    struct Case {
        std::size_t channel;
        uint64_t sample;
        uint16_t value;
    };
    // 3000 samples a second: a quarter period of 1 Hz is 750 samples.
    for (const Case& c : std::vector<Case>{{0, 0, 32768},
                                           {0, 750, 62768},
                                           {0, 2250, 2768},
                                           {1, 375, 62768},
                                           {3, 75, 62768},
                                           {4, 1, 16},
                                           {4, 4096, 0},
                                           {7, 3, 384},
                                           {7, 512, 0}}) {
        EXPECT_EQ(ChannelValue(c.channel, c.sample), c.value)
            << "channel " << c.channel << " sample " << c.sample;
    }
}

TEST(CardModel, SineTablesGiveTheValuesWorkedOutDirectly) {
    // Three periods of the slowest sine from the start, and stretches an
    // hour and a day into a run, where the argument of sin is large.
    for (const uint64_t first : {uint64_t{0}, uint64_t{3000} * 3600, uint64_t{3000} * 86400}) {
        for (uint64_t sample = first; sample < first + 9000; ++sample) {
            for (std::size_t channel = 0; channel < 4; ++channel) {
                ASSERT_EQ(ChannelValue(channel, sample), SineValue(channel, sample))
                    << "channel " << channel << " sample " << sample;
            }
        }
    }
}

TEST_F(SimulatedCardTest, BlockHoldsTheChannelsOfConsecutiveFrames) {
    streams_.PlugIn(1);
    ASSERT_EQ(ReadBlock(0, 960), kFrameResult);
    EXPECT_EQ(info_, (std::array<int32_t, 5>{1, 8, 3, 0, 34}));
    EXPECT_EQ(tailWords_[1], 1000);
    EXPECT_EQ(tailBytes_, (std::array<int32_t, 2>{0, 0}));

    // 40 frames of 24 values; the last one's number is in the first tail word.
    const uint64_t first = static_cast<uint64_t>(tailWords_[0]) - 39;
    for (std::size_t j = 0; j < 960; ++j) {
        const uint64_t sample = (first + j / 24) * 3 + (j % 24) / 8;
        ASSERT_EQ(values_[j], ChannelValue(j % 8, sample)) << "value " << j;
    }
}

TEST_F(SimulatedCardTest, MarkerReportLeavesAPositionAndSwitchesTheParameterReportId) {
    streams_.PlugIn(1);
    values_.assign(values_.size(), -7);
    // The first search pauses 2000 ms, so the block starts at frame 2000;
    // its 3414 reports run through the markers in place of frames 2999,
    // 3999 and 4999, each of which uses one position and writes nothing.
    ASSERT_EQ(ReadBlock(0, 81920), kFrameResult);
    EXPECT_EQ(std::count(values_.begin(), values_.begin() + 81920, -7), 3);

    const std::array<uint8_t, 14> data{};
    ASSERT_EQ(SetZunParam(0, 5, data.data()), 5);
    EXPECT_EQ(sim::Writes().back().bytes.at(0), 2);
}

TEST_F(SimulatedCardTest, SensorIsADs18b20NearRoomTemperature) {
    streams_.PlugIn(1);
    std::array<uint8_t, 11> name{};
    std::array<int32_t, 4> readings{-1, -1, -1, -1};
    ASSERT_EQ(ZunSencer(name.data(), readings.data()), kSensorResult);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "18B20_C");
    EXPECT_NEAR(readings[0], 2150, 50);
    EXPECT_EQ(readings[1], -1);

    // A sensor frame switches parameter reports back to report ID 0.
    const std::array<uint8_t, 14> data{};
    ASSERT_EQ(SetZunParam(0, 1, data.data()), 1);
    EXPECT_EQ(sim::Writes().back().bytes.at(0), 0);
}

TEST_F(SimulatedCardTest, CardsAreNamedAsSimulatedAndCappedAtSixteen) {
    streams_.PlugIn(20);
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE + 1> list{};
    ASSERT_EQ(FindZunDevice(list.data()), 16);
    EXPECT_THAT(std::string(reinterpret_cast<const char*>(list.data())),
                StartsWith("Vorlan (simulated),Simulated card 1\rVorlan (simulated),Simulated "
                           "card 2\r"));
    ASSERT_EQ(ReadBlock(15, 96), kFrameResult);
    EXPECT_EQ(info_[3], 15);
}

TEST_F(SimulatedCardTest, RawReadGetsTheNextFrame) {
    streams_.PlugIn(1);
    std::array<int32_t, 64> raw{};
    ASSERT_EQ(GetZunOnce(0, raw.data()), kFrameResult);
    EXPECT_EQ(raw[0], 0xFB);
    EXPECT_EQ(raw[1], 0x6D);
    EXPECT_EQ(raw[2], 34);
}

TEST_F(SimulatedCardTest, HostThatReopensForHoursNeverRunsOutOfHandles) {
    sim::SetLongRunning(true);
    streams_.PlugIn(1);
    const std::array<uint8_t, 16> raw{};
    // Every raw write closes the card, so each one opens it anew.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(SetZunOnce(0, raw.data()), 1) << "write " << i;
    }
    EXPECT_EQ(sim::OpenHandles(), 0);
}

}  // namespace
}  // namespace vorlan::simcard
