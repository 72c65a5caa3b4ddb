// ZunSencer against scripted sensor frames.
#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Expected readings in this suite are zero or more, so a negative filler cannot be mistaken for a
// decoded one.
constexpr int32_t kUntouched = -3;

class SensorTest : public SimTest {
  protected:
    void SetUp() override {
        // The base SetUp resets the simulator, so the card has to be added after it.
        SimTest::SetUp();
        card_ = sim::AddCard();
        name_.fill(0xAA);
        values_.fill(kUntouched);
    }

    int32_t Read() { return ZunSencer(name_.data(), values_.data()); }
    [[nodiscard]] std::vector<uint8_t> Name(std::size_t n) const {
        return {name_.begin(), name_.begin() + n};
    }

    sim::CardId card_{};
    // Both buffers are larger than what a case expects to be written (at most 10 name bytes and 4
    // readings), which leaves room to check the filler behind the output. Name(n) needs n to be 12
    // or less.
    std::array<uint8_t, 12> name_{};
    std::array<int32_t, 5> values_{};
};

struct SensorCase {
    const char* what;
    uint8_t kind;
    std::array<uint8_t, 8> data;  // bytes 6 to 13
    std::vector<uint8_t> name;    // with the first untouched byte behind it
    std::vector<int32_t> values;  // with the first untouched element behind them
};

const std::vector<uint8_t> k18b20{'1', '8', 'B', '2', '0', '_', 'C', 0xAA};
const std::vector<uint8_t> kDht11{'D', 'H', 'T', '1', '1', '_', 'C', '_', 'R', 'H', 0xAA};
// A byte vector rather than a string, because the name has a zero byte in the middle.
const std::vector<uint8_t> kZd{'Z', '_', 'd', 0x00, 'B', 0xAA};
const std::vector<uint8_t> kOnOff{'F', '_', ' ', 0xAA};

// Two-byte readings count as high * 255 + low. For the DS18B20 that is multiplied by 25 / 4 in
// whole numbers: bytes 1, 0 give 255 * 25 / 4 = 1593. The DHT11 puts its second pair first, and a
// low byte adds 100 only at 255. The offset kind starts at 4000 and adds 100 for each full 30.
// With four readings the first two pairs change places, so 1, 2, 3, 4 become 200, 100, 300, 400.
const SensorCase kSensorCases[] = {
    {"on/off bit 1", 1, {0, 0, 0, 2}, kOnOff, {0, 1, kUntouched}},
    {"on/off other bits ignored", 1, {0, 0, 0, 255}, kOnOff, {1, 1, kUntouched}},
    {"DS18B20 one degree", 2, {0, 0, 0, 16}, k18b20, {100, kUntouched}},
    {"DS18B20 high byte counts 255", 2, {0, 0, 1, 0}, k18b20, {1593, kUntouched}},
    {"DS18B20 no sign", 2, {0, 0, 255, 255}, k18b20, {(255 * 255 + 255) * 25 / 4, kUntouched}},
    {"DHT11 low byte 254", 3, {40, 254, 2, 254}, kDht11, {200, 4000, kUntouched}},
    {"DHT11 low byte 255", 3, {40, 255, 2, 255}, kDht11, {300, 4100, kUntouched}},
    {"offset reading 29", 4, {0, 0, 0, 29}, kZd, {4000, kUntouched}},
    {"offset reading 30", 4, {0, 0, 0, 30}, kZd, {4100, kUntouched}},
    {"offset reading 59", 4, {0, 0, 0, 59}, kZd, {4100, kUntouched}},
    {"four readings", 255, {0, 1, 0, 2, 0, 3, 0, 4}, kZd, {200, 100, 300, 400, kUntouched}},
    {"four readings high bytes",
     255,
     {1, 0, 2, 0, 0, 0, 255, 255},
     kZd,
     {51000, 25500, 0, 6528000, kUntouched}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SensorCase.
void PrintTo(const SensorCase& c, std::ostream* out) {
    *out << c.what;
}

class SensorKindTest : public SensorTest, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorKindTest, DecodesNameAndReadingsAndSwitchesParamCommandsToReportId0) {
    const SensorCase& c = GetParam();
    // Starts from a value other than 0, so that the 0 expected at the end proves a switch.
    State().paramReportId = 2;  // as after a marker report
    ASSERT_EQ(FindDevice(), 1);
    sim::SendReport(card_, SensorFrame(c.kind, 0x42, c.data));
    EXPECT_EQ(Read(), 0x42);
    EXPECT_THAT(Name(c.name.size()), ElementsAreArray(c.name));
    EXPECT_THAT(std::vector<int32_t>(values_.begin(), values_.begin() + c.values.size()),
                ElementsAreArray(c.values));
    EXPECT_EQ(NextParamReportId(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SensorKindTest, ::testing::ValuesIn(kSensorCases));

TEST_F(SensorTest, UnlistedSensorKindWritesNothingButSwitchesParamCommandsToReportId0) {
    State().paramReportId = 2;  // as after a marker report
    sim::SendReport(card_, SensorFrame(7, 5, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Read(), 5);
    EXPECT_THAT(name_, Each(0xAA));
    EXPECT_THAT(values_, Each(kUntouched));
    EXPECT_EQ(NextParamReportId(), 0);
}

struct RejectCase {
    const char* what;
    Bytes report;
    int32_t result;
    // Decides two checks: whether the name is written and whether the parameter report ID moves
    // from 2 to 0.
    bool decoded;
};

void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.what;
}

RejectCase FlippedCrcBit() {
    Bytes flipped = SensorFrame(2, 0x21, {0, 0, 0, 16});
    // Byte 9 is data[3], so the reading changes from 16 to 20 while byte 4, the expected result,
    // stays intact.
    flipped[9] ^= 0x04;
    return {"one bit flipped", flipped, 0x21, false};
}

RejectCase LongSensorReport() {
    Bytes longFrame = SensorFrame(2, 0x44, {0, 0, 0, 16});
    longFrame.resize(64, 0x99);  // a 64-byte report: only 16 bytes are read
    return {"64-byte report", longFrame, 0x44, true};
}

class SensorRejectTest : public SensorTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SensorRejectTest, ReturnsByte4AndDecodesOnlyASensorFrame) {
    const RejectCase& c = GetParam();
    State().paramReportId = 2;  // as after a marker report
    sim::SendReport(card_, c.report);
    EXPECT_EQ(Read(), c.result);
    // '1' is the first letter of the DS18B20 name, so a case with decoded set has to use kind 2.
    EXPECT_EQ(name_[0], c.decoded ? '1' : 0xAA);
    EXPECT_EQ(NextParamReportId(), c.decoded ? 0 : 2);
}

// In the acquisition frame byte 4 is the first value, 0x33, and it is returned although nothing is
// decoded.
INSTANTIATE_TEST_SUITE_P(Reports, SensorRejectTest,
                         ::testing::Values(FlippedCrcBit(),
                                           RejectCase{"acquisition frame",
                                                      AcquisitionFrame(20, 1, {0x33}), 0x33, false},
                                           LongSensorReport()));

TEST_F(SensorTest, TimeOutReturns0AndTheNextCallCollectsTheLateReport) {
    // Searching first lets Read open the card without the pause, which would otherwise move the
    // simulated clock past the 1500 ms checked at the end.
    ASSERT_EQ(FindDevice(), 1);
    sim::SendReport(card_, SensorFrame(2, 9, {0, 0, 0, 32}), 1500);
    EXPECT_EQ(Read(), 0);
    EXPECT_THAT(name_, Each(0xAA));
    EXPECT_EQ(SlotState(0), SLOT_OPEN);

    // The first call gave up before 1500 ms; this one waits on the same open slot until the report
    // arrives. The reading is 32 * 25 / 4 = 200.
    EXPECT_EQ(Read(), 9);
    EXPECT_EQ(values_[0], 200);
    EXPECT_EQ(sim::NowMs(), 1500U);
}

TEST_F(SensorTest, LateSensorReportIsCollectedByAnotherFunction) {
    ASSERT_EQ(FindDevice(), 1);
    // An acquisition frame, so that GetZunData can decode it after ZunSencer has timed out: result
    // byte 6, first value 5.
    const Bytes late = AcquisitionFrame(20, 6, {5});
    sim::SendReport(card_, late, 1200);
    EXPECT_EQ(Read(), 0);
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};
    EXPECT_EQ(GetZunData(0, values.data(), 32, info.data(), words.data(), bytes.data()), 6);
    EXPECT_EQ(values[0], 5);
}

TEST_F(SensorTest, FailedReadGivesMinus1AndKeepsTheSlotOpen) {
    sim::SendReadError(card_);
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
    EXPECT_THAT(values_, Each(kUntouched));
}

TEST_F(SensorTest, NoCardGivesMinus258) {
    sim::Unplug(card_);
    EXPECT_EQ(Read(), VORLAN_NO_CARD);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_FALSE(SearchTrusted());
}

TEST_F(SensorTest, OpensSlot0EvenWhenItWasEmptyWithTheFlagSet) {
    ASSERT_EQ(FindDevice(), 1);
    ASSERT_EQ(CloseZunDevice(0), 0);  // SLOT_EMPTY, path kept
    sim::SendReport(card_, SensorFrame(1, 3, {0, 0, 0, 1}));
    // Read opens the slot through the kept path, so no search and no pause is needed.
    EXPECT_EQ(Read(), 3);
    EXPECT_THAT(sim::Pauses(), ::testing::IsEmpty());
}

TEST_F(SensorTest, AfterClosingSlot0TheFirstCallFailsAndTheNextSearchesAgain) {
    ASSERT_EQ(OpenZunDevice(0), 0);
    ASSERT_EQ(CloseZunDevice(0), 1);  // path cleared, flag still set
    // The flag makes this call skip the search although the path is gone, so the open fails. The
    // failure clears the flag, which makes the next call search.
    EXPECT_EQ(Read(), VORLAN_NO_CARD);
    EXPECT_FALSE(SearchTrusted());

    sim::SendReport(card_, SensorFrame(1, 4, {0, 0, 0, 1}));
    EXPECT_EQ(Read(), 4);
    // One pause belongs to OpenZunDevice, which had no earlier search to rely on, and one to the
    // second Read. The failed Read adds none.
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
}

}  // namespace
}  // namespace vorlan::test
