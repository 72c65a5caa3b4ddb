// SetZunParam, GetZunOnce and SetZunOnce: the bytes on the wire, results,
// slot states and the card present flag.
#include <numeric>

#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Report bytes arrive in the buffer as 0 to 255, so an element that is still -9 was never written.
constexpr int32_t kUntouched = -9;

// Four simulated cards, added in order, so that slot n belongs to cards_[n] once a search has run.
// The tests start without a search, which is why the first command that needs a card does one
// itself.
class CommandTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            cards_.push_back(sim::AddCard());
        }
        // Separates a call that left the buffer alone from one that filled it with zeros.
        raw_.fill(kUntouched);
    }

    // at() throws when fewer reports were written, so a missing write fails the test instead of
    // reading past the end.
    static Bytes Written(std::size_t i) { return sim::Writes().at(i).bytes; }

    std::vector<sim::CardId> cards_;
    std::array<int32_t, 64> raw_{};
};

// The zeros among the bytes would expose a copy that stops at the first zero.
constexpr std::array<uint8_t, 14> kParams{1, 0, 3, 0, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14};

TEST_F(CommandTest, ParamReportCarriesReportIdSlotCodeAndAllFourteenBytes) {
    // Report ID 0 at load, 2 once a card has sent a marker report, 0 again
    // after a sensor frame.
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> words{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> bytes{};
    std::array<uint8_t, VORLAN_SENSOR_NAME_SIZE> name{};
    std::array<int32_t, VORLAN_SENSOR_VALUES_SIZE> readings{};

    EXPECT_EQ(SetZunParam(3, 0xC5, kParams.data()), 0xC5);
    sim::SendReport(cards_[0], MarkerReport(1));
    // The marker report yields no data, hence -1, but it has a side effect: parameter reports to
    // every slot now start with 2, also those to slot 3, which sent no marker.
    ASSERT_EQ(GetZunData(0, values.data(), 0, info.data(), words.data(), bytes.data()), -1);
    EXPECT_EQ(SetZunParam(3, 0xC5, kParams.data()), 0xC5);
    sim::SendReport(cards_[0], SensorFrame(2, 0, {0, 0, 0, 16}));
    ASSERT_EQ(ZunSencer(name.data(), readings.data()), 0);
    EXPECT_EQ(SetZunParam(3, 0xC5, kParams.data()), 0xC5);

    ASSERT_EQ(sim::Writes().size(), 3U);
    // Each pair is the index of a write and the report ID expected in it.
    for (auto [i, reportId] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{2, 0}}) {
        // Seventeen bytes: report ID, slot, code and the fourteen parameter bytes.
        EXPECT_THAT(Written(i),
                    ElementsAre(reportId, 3, 0xC5, 1, 0, 3, 0, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14));
        EXPECT_EQ(sim::Writes()[i].card, cards_[3]);
    }
    EXPECT_EQ(SlotState(3), SLOT_OPEN);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));  // only the first call opened
}

TEST_F(CommandTest, ParamCodeZeroAndAWriteOfNothingDifferOnlyInSlotState) {
    // One result for each coming write, in order: 17 is the full report length, 0 means nothing
    // was written, -1 is a failure.
    sim::ScriptWriteResults(cards_[0], {17, 0, -1});
    EXPECT_EQ(SetZunParam(0, 0, kParams.data()), 0);
    EXPECT_EQ(SlotState(0), SLOT_OPEN);

    // The result is 0 and not the code 5, the same value a successful code 0 gives. Only the slot
    // state tells them apart: it falls back from open to found.
    EXPECT_EQ(SetZunParam(0, 5, kParams.data()), 0);
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_EQ(sim::OpenHandles(cards_[0]), 1);  // kept open
    EXPECT_TRUE(SearchTrusted());

    // The next call opens the card again: no pause, no leaked handle.
    EXPECT_EQ(SetZunParam(0, 5, kParams.data()), -1);
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    // The second open belongs to the third call. A single handle is left, so the one kept after
    // the empty write was closed on the way.
    EXPECT_EQ(sim::TotalOpens(), 2);
    EXPECT_EQ(sim::OpenHandles(cards_[0]), 1);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));
}

TEST_F(CommandTest, ParamToAnUnpluggedCardGivesMinus1) {
    ASSERT_EQ(OpenZunDevice(1), 1);
    sim::Unplug(cards_[1]);
    EXPECT_EQ(SetZunParam(1, 9, kParams.data()), -1);
    EXPECT_EQ(SlotState(1), SLOT_FOUND);
}

TEST_F(CommandTest, ParamOnASlotWithoutCardGivesMinus258AndMarksItFound) {
    // Slots 16 and 300 lie beyond the sixteen usable ones, while 7 is in range but has no card.
    // The result is the same for all three.
    for (uint16_t slot : {uint16_t{16}, uint16_t{300}, uint16_t{7}}) {
        // Searching again in each round renews the flag, so its being false below is the work of
        // this round's call.
        ASSERT_EQ(FindDevice(), 4);
        EXPECT_EQ(SetZunParam(slot, 1, kParams.data()), VORLAN_NO_CARD) << slot;
        EXPECT_EQ(SlotState(ClampSlot(slot)), SLOT_FOUND);
        EXPECT_FALSE(SearchTrusted());
    }
    EXPECT_THAT(sim::Writes(), IsEmpty());
}

TEST_F(CommandTest, RawReadHandsOverTheReportBytes) {
    Bytes report(64);
    std::iota(report.begin(), report.end(), 1);  // byte 3 is 4
    // A leading 0 is taken as a report ID and dropped, so these 65 bytes must read like the 64
    // without it.
    Bytes withZeroId = report;
    withZeroId.insert(withZeroId.begin(), 0);
    // Here the first byte is 2, which is no zero ID: nothing is shifted, the first 64 bytes are
    // handed over and the last one, 0xEE, is left out.
    Bytes withId(65, 0xEE);
    std::iota(withId.begin(), withId.begin() + 64, 2);  // 65 bytes, first 2
    const std::vector<int32_t> expected(report.begin(), report.end());
    std::vector<int32_t> expectedWithId(withId.begin(), withId.begin() + 64);

    sim::SendReport(cards_[0], withZeroId);
    sim::SendReport(cards_[0], withId);
    sim::SendReport(cards_[0], Bytes{9, 8, 7, 6, 5});
    // The result is element 3 of the buffer: 4 for the report that starts at 1, then 5 for the one
    // that starts at 2.
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 4);
    EXPECT_THAT(raw_, ElementsAreArray(expected));
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 5);
    EXPECT_THAT(raw_, ElementsAreArray(expectedWithId));
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 6);  // the 65th byte did not carry over
    EXPECT_THAT(std::vector<int32_t>(raw_.begin(), raw_.begin() + 6),
                ElementsAre(9, 8, 7, 6, 5, 0));
    // A short report is padded with zeros, which also wipes what the previous read left in the
    // buffer.
    EXPECT_THAT(std::vector<int32_t>(raw_.begin() + 5, raw_.end()), Each(0));
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
}

TEST_F(CommandTest, RawReadTimeOutGivesZerosAndTheLateReportGoesToTheNextRead) {
    ASSERT_EQ(FindDevice(), 4);
    const Bytes late = AcquisitionFrame(34, 7, {0x12, 0x34});
    // The report is due at 1800 ms, after the first read has given up but within the time of a
    // second one.
    sim::SendReport(cards_[2], late, 1800);
    EXPECT_EQ(GetZunOnce(2, raw_.data()), 0);
    // A time-out clears the buffer and keeps the slot open. A failed read does neither.
    EXPECT_THAT(raw_, Each(0));
    EXPECT_EQ(SlotState(2), SLOT_OPEN);
    EXPECT_EQ(sim::NowMs(), uint64_t{VORLAN_READ_TIMEOUT_MS});

    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};
    EXPECT_EQ(GetZunData(2, values.data(), 0, info.data(), words.data(), bytes.data()), 7);
    // The frame's bytes 0x12 and 0x34 form one value, high byte first.
    EXPECT_EQ(values[0], 0x1234);
}

TEST_F(CommandTest, RawReadFailureGives1AndAsksForAFreshSearch) {
    // A good report can give 1 as well, so the result alone does not show a failure; the buffer
    // and the slot state do. The first byte reads as 255, not as -1.
    sim::SendReport(cards_[0], Bytes{0xFF, 0, 0, 1});  // byte 3 is 1
    sim::SendReadError(cards_[0]);
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 1);
    EXPECT_EQ(raw_[0], 0xFF);
    EXPECT_EQ(SlotState(0), SLOT_OPEN);

    raw_.fill(kUntouched);
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 1);
    EXPECT_THAT(raw_, Each(kUntouched));
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_FALSE(SearchTrusted());
    // The failed read leaves the handle open. The next call replaces it, so the count is still 1
    // at the end.
    EXPECT_EQ(sim::OpenHandles(cards_[0]), 1);

    sim::SendReport(cards_[0], Bytes{1, 2, 3, 4});
    EXPECT_EQ(GetZunOnce(0, raw_.data()), 4);
    // The second pause comes from the last call, which had to search again because the failure
    // cleared the flag.
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
    EXPECT_EQ(sim::OpenHandles(cards_[0]), 1);
}

TEST_F(CommandTest, RawCommandsOnUnopenableSlotsGiveMinus258) {
    const std::array<uint8_t, 16> data{};
    ASSERT_EQ(FindDevice(), 4);
    EXPECT_EQ(GetZunOnce(16, raw_.data()), VORLAN_NO_CARD);
    EXPECT_THAT(raw_, Each(kUntouched));
    EXPECT_FALSE(SearchTrusted());

    ASSERT_EQ(FindDevice(), 4);
    EXPECT_EQ(SetZunOnce(999, data.data()), VORLAN_NO_CARD);
    EXPECT_FALSE(SearchTrusted());

    // The card is found but its next open fails. The raw write reports this as VORLAN_NO_CARD too,
    // not as the VORLAN_OPEN_FAILED that OpenZunDevice has for a card it cannot open.
    sim::FailOpens(cards_[1], 1);
    ASSERT_EQ(FindDevice(), 4);
    EXPECT_EQ(SetZunOnce(1, data.data()), VORLAN_NO_CARD);
    EXPECT_FALSE(SearchTrusted());
    EXPECT_THAT(sim::Writes(), IsEmpty());
}

TEST_F(CommandTest, RawWriteSendsReportIdZeroThenClosesTheSlot) {
    std::array<uint8_t, 16> data{};
    // Counts from 0xF0 to 0xFF; the zero put in at index 4 must not end the report early.
    std::iota(data.begin(), data.end(), 0xF0);
    data[4] = 0;
    // The raw write must not pick up this ID: its report starts with 0 whatever parameter reports
    // use.
    State().paramReportId = 2;  // as after a marker report
    ASSERT_EQ(OpenZunDevice(1), 1);

    EXPECT_EQ(SetZunOnce(1, data.data()), 1);
    EXPECT_THAT(Written(0), ElementsAre(0, 0xF0, 0xF1, 0xF2, 0xF3, 0, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
                                        0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF));
    // The slot ends up as found, not empty, though its handle and path are gone. The cleared flag
    // makes the next command search before it uses the slot.
    EXPECT_EQ(SlotState(1), SLOT_FOUND);
    EXPECT_EQ(Handle(1), nullptr);
    EXPECT_EQ(PathOf(1), "");
    EXPECT_FALSE(SearchTrusted());
    EXPECT_EQ(sim::OpenHandles(), 0);

    // The result 0 says there was nothing left to close; closing an open slot gives 1.
    EXPECT_EQ(CloseZunDevice(1), 0);  // nothing closed twice (the fixture checks)
}

TEST_F(CommandTest, FailedRawWriteIsReportedAndStillClosesTheSlot) {
    const std::array<uint8_t, 16> data{};
    // Both results are passed on as they are. Every round opens the slot anew, since the write
    // before it closed it.
    for (int scripted : {-1, 0}) {
        ASSERT_EQ(OpenZunDevice(0), 0);
        sim::ScriptWriteResults(cards_[0], {scripted});
        EXPECT_EQ(SetZunOnce(0, data.data()), scripted);
        EXPECT_EQ(SlotState(0), SLOT_FOUND);
        EXPECT_FALSE(SearchTrusted());
        EXPECT_EQ(sim::OpenHandles(), 0);
    }
    ASSERT_EQ(OpenZunDevice(0), 0);
    sim::Unplug(cards_[0]);
    EXPECT_EQ(SetZunOnce(0, data.data()), -1);
    EXPECT_EQ(sim::OpenHandles(), 0);
}

TEST_F(CommandTest, CallAfterRawWritePausesAndFindsTheCardsAgain) {
    const std::array<uint8_t, 16> data{};
    // No search came before this, so the raw write pauses and searches itself, then closes the
    // slot and drops its path.
    ASSERT_EQ(SetZunOnce(2, data.data()), 1);
    ASSERT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));

    sim::SendReport(cards_[2], Bytes{1, 2, 3, 0x33});
    EXPECT_EQ(GetZunOnce(2, raw_.data()), 0x33);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
    // The path was emptied by the raw write, so its return shows that a new search ran.
    EXPECT_EQ(PathOf(2), "/dev/hidraw2");
    EXPECT_EQ(SlotState(2), SLOT_OPEN);
}

}  // namespace
}  // namespace vorlan::test
