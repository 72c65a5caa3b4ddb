// GetZunData against scripted cards.
#include <numeric>

#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The record kinds sent in these tests give only non-negative values, so an element that still
// holds this was not written.
constexpr int32_t kUntouched = -7;

// Gives each test one simulated card and output arrays filled with kUntouched, so that a test can
// check what a call wrote and also what it left alone.
class AcquisitionTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        card_ = sim::AddCard();
        values_.assign(VORLAN_DATA_VALUES_MAX, kUntouched);
        info_.fill(kUntouched);
        tailWords_.fill(kUntouched);
        tailBytes_.fill(kUntouched);
    }

    // Opens slot 0 first so that a test's clock starts after the pause.
    void OpenFirst() {
        ASSERT_EQ(OpenZunDevice(0), 0);
        start_ = sim::NowMs();
    }

    int32_t Get(uint32_t count, uint16_t slot = 0) {
        return GetZunData(slot, values_.data(), count, info_.data(), tailWords_.data(),
                          tailBytes_.data());
    }

    // Copies the half-open range: Values(0, 48) gives elements 0 to 47.
    [[nodiscard]] std::vector<int32_t> Values(std::size_t from, std::size_t to) const {
        return {values_.begin() + static_cast<std::ptrdiff_t>(from),
                values_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    void Send(const Bytes& report) { sim::SendReport(card_, report); }
    // Bytes of 0x11 match no frame header, so each of these reports uses up one data position and
    // writes nothing. Tests use them to move the write index on by n.
    void SendNoise(int n) {
        for (int i = 0; i < n; ++i) {
            Send(Bytes(64, 0x11));
        }
    }

    sim::CardId card_{};
    uint64_t start_ = 0;
    std::vector<int32_t> values_;
    std::array<int32_t, 5> info_{};
    std::array<int32_t, 2> tailWords_{};
    std::array<int32_t, 2> tailBytes_{};
};

// Count 31 gives a fill limit of 4, and each read that times out uses one position.
TEST_F(AcquisitionTest, SilentCardGivesMinus1AfterFourTimeOuts) {
    OpenFirst();
    EXPECT_EQ(Get(31), -1);
    EXPECT_EQ(sim::NowMs() - start_, 4U * VORLAN_READ_TIMEOUT_MS);
    EXPECT_EQ(sim::ReadCalls(), 4);
    EXPECT_EQ(sim::LastReadTimeoutMs(), VORLAN_READ_TIMEOUT_MS);
    EXPECT_THAT(values_, Each(kUntouched));
    EXPECT_THAT(info_, Each(kUntouched));
}

// The longest a call waits for a card that sends nothing: 1000 ms per data
// position, 81920 s (22.8 hours) for the largest count.
TEST_F(AcquisitionTest, SilentCardAtTheLargestCountWaitsASecondPerPosition) {
    OpenFirst();
    // The fill limit is capped, so this count stands for 81920 positions; the wait passes on the
    // simulated clock.
    EXPECT_EQ(Get(0xFFFFFFFFU), -1);
    EXPECT_EQ(sim::NowMs() - start_, uint64_t{VORLAN_FILL_LIMIT_MAX} * VORLAN_READ_TIMEOUT_MS);
}

// The slot is not opened beforehand, so the search pause recorded below comes from GetZunData
// itself.
TEST_F(AcquisitionTest, FirstCallOpensTheCardItself) {
    FrameFields f;
    f.kind = 20;
    f.result = 3;
    Send(AcquisitionFrame(f));
    EXPECT_EQ(Get(32), 3);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
}

TEST_F(AcquisitionTest, OneByteFrameFillsCount32AndStoresTheHeaderRecord) {
    OpenFirst();
    FrameFields f;
    f.kind = 20;
    f.result = 9;
    std::iota(f.payload.begin(), f.payload.end(), 100);
    f.info1 = 0xA1;
    f.info2 = 0xA2;
    f.info3 = 0xA3;
    f.tailWord0 = 0xFEDC;
    f.tailWord1 = 0x0102;
    f.tailByte0 = 0xB0;
    f.tailByte1 = 0xB1;
    Send(AcquisitionFrame(f));

    // The limit is 32, but a kind-20 record is written whole: its 48 values end the call after one
    // read and reach element 47.
    EXPECT_EQ(Get(32), 9);
    std::vector<int32_t> expected(48);
    std::iota(expected.begin(), expected.end(), 100);
    EXPECT_THAT(Values(0, 48), ElementsAreArray(expected));
    EXPECT_EQ(values_[48], kUntouched);
    // Kind 20 puts 2 in place of the 0xA2 that was sent; the other info bytes pass through.
    EXPECT_THAT(info_, ElementsAre(9, 0xA1, 2, 0xA3, 20));
    EXPECT_THAT(tailWords_, ElementsAre(0xFEDC, 0x0102));
    EXPECT_THAT(tailBytes_, ElementsAre(0xB0, 0xB1));
    EXPECT_EQ(sim::ReadCalls(), 1);
}

// A kind-38 record writes 12 values and sets the limit to 32, so the write index goes 12, 24, 36
// and the third frame ends the call. The remaining two stay queued.
TEST_F(AcquisitionTest, Kind38FramesEndTheCallAtTheThirdWhateverTheCount) {
    OpenFirst();
    for (int i = 0; i < 5; ++i) {
        Send(AcquisitionFrame(38, static_cast<uint8_t>(i), {0, static_cast<uint8_t>(i + 1)}));
    }
    EXPECT_EQ(Get(81920), 2);
    EXPECT_EQ(sim::PendingInput(card_), 2U);
    EXPECT_EQ(values_[0], 1);
    EXPECT_EQ(values_[12], 2);
    EXPECT_EQ(values_[24], 3);
    EXPECT_EQ(values_[35], 0);
    EXPECT_EQ(values_[36], kUntouched);
}

// The noise brings the write index to 20 and the record's 12 values bring it to 32, which is the
// limit the record itself sets. The limit of 64 from the count no longer applies, so the kind-20
// frame is not read.
TEST_F(AcquisitionTest, Kind38AtWriteIndexTwentyEndsTheCallAtOnce) {
    OpenFirst();
    SendNoise(20);
    Send(AcquisitionFrame(38, 4, {0, 9}));
    Send(AcquisitionFrame(20, 5));
    EXPECT_EQ(Get(64), 4);
    EXPECT_EQ(values_[20], 9);
    EXPECT_EQ(values_[32], kUntouched);
    EXPECT_EQ(sim::PendingInput(card_), 1U);
}

// Count 0 gives a limit of 4, which the first record's 12 values already pass. The second frame is
// read only because that record sets the limit to 32.
TEST_F(AcquisitionTest, Kind38RaisesTheLimitOfASmallCount) {
    OpenFirst();
    Send(AcquisitionFrame(38, 1));  // write index 12, limit now 32
    Send(AcquisitionFrame(34, 2));  // 36
    Send(AcquisitionFrame(34, 3));
    EXPECT_EQ(Get(0), 2);
    EXPECT_EQ(sim::PendingInput(card_), 1U);
}

// A failed read does not move the write index, so the next record starts at element 0 and replaces
// the mark.
TEST_F(AcquisitionTest, LaterRecordOverwritesTheFailureMark) {
    OpenFirst();
    sim::SendReadError(card_);
    Send(AcquisitionFrame(20, 1, {42}));
    EXPECT_EQ(Get(32), 1);
    EXPECT_EQ(values_[0], 42);
}

TEST_F(AcquisitionTest, FailedReadMarksElementZero) {
    OpenFirst();
    sim::SendReadError(card_);
    EXPECT_EQ(Get(0), -1);  // then four time-outs
    EXPECT_EQ(values_[0], 1);
    EXPECT_EQ(values_[1], kUntouched);
    EXPECT_EQ(sim::NowMs() - start_,
              4U * VORLAN_READ_TIMEOUT_MS);  // a failed read uses no position
}

// The failures need not follow one another: good frames in between do not reset the count. The
// third failure ends the call, so info_[0] holds the result of the second frame.
TEST_F(AcquisitionTest, ThirdFailedReadOfTheCallGives255AndMarksTheSlotFound) {
    OpenFirst();
    sim::SendReadError(card_);
    Send(AcquisitionFrame(34, 1));
    sim::SendReadError(card_);
    Send(AcquisitionFrame(34, 2));
    sim::SendReadError(card_);
    Send(AcquisitionFrame(34, 3));

    EXPECT_EQ(Get(81920), VORLAN_READ_FAILURES);
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_EQ(sim::OpenHandles(card_), 1);  // kept open
    EXPECT_EQ(info_[0], 2);
    // The first record wrote over the first mark, so this 1 was set by a later failure.
    EXPECT_EQ(values_[0], 1);

    // The next call opens the card again, without leaking the old handle,
    // and its failure count starts afresh.
    sim::SendReadError(card_);
    // The frame left unread by the first call comes first and takes 24 positions. The two failures
    // stay below the three that end a call, and time-outs use the 8 positions left.
    sim::SendReadError(card_);
    EXPECT_EQ(Get(32), 3);
    EXPECT_EQ(sim::TotalOpens(), 2);
    EXPECT_EQ(sim::OpenHandles(card_), 1);
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
}

// A result byte can equal the code for repeated read failures. The slot tells them apart: it stays
// open here, while the failures would mark it found.
TEST_F(AcquisitionTest, FrameWithResultByte255) {
    OpenFirst();
    Send(AcquisitionFrame(20, 255));
    EXPECT_EQ(Get(32), 255);
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
}

TEST_F(AcquisitionTest, MarkerReportUsesOnePositionAndSwitchesParamCommandsToReportId2) {
    OpenFirst();
    Send(AcquisitionFrame(34, 6));
    Send(MarkerReport(0x5C));
    SendNoise(7);  // 24 + 1 + 7 = 32
    EXPECT_EQ(Get(32), 6);
    EXPECT_THAT(tailBytes_, ElementsAre(0x5C, 0));
    EXPECT_THAT(info_, ElementsAre(6, 0, 0, 0, 34));
    EXPECT_THAT(tailWords_, ElementsAre(0, 0));
    // The marker's position is skipped, not filled: the frame's 24 values end at element 23.
    EXPECT_EQ(values_[24], kUntouched);
    EXPECT_EQ(sim::PendingInput(card_), 0U);
    EXPECT_EQ(NextParamReportId(), 2);
}

TEST_F(AcquisitionTest, MarkerReportAloneLeavesResultMinus1) {
    OpenFirst();
    Send(MarkerReport(1));
    EXPECT_EQ(Get(0), -1);
    // The marker writes both elements, the second as 0, since they started as kUntouched. It
    // carries no result, so the call still returns -1 after three time-outs.
    EXPECT_THAT(tailBytes_, ElementsAre(1, 0));
    EXPECT_THAT(info_, Each(kUntouched));
}

TEST_F(AcquisitionTest, UnlistedKindUpdatesTheHeaderButUsesNoPosition) {
    OpenFirst();
    FrameFields f;
    f.kind = 22;
    f.result = 8;
    f.info2 = 0x53;
    Send(AcquisitionFrame(f));
    SendNoise(4);
    EXPECT_EQ(Get(0), 8);
    // The limit is 4, and the kind-22 frame does not count towards it: one read for the frame and
    // four for the noise.
    EXPECT_EQ(sim::ReadCalls(), 5);
    EXPECT_EQ(info_[4], 22);
    EXPECT_EQ(info_[2], 0x53);
    EXPECT_THAT(values_, Each(kUntouched));
}

// Frames of kinds without values use up no position, so a card sending
// them would keep the call reading for ever: the call counts them, and ends
// once they are as many as the fill limit, whatever came in between.
TEST_F(AcquisitionTest, FramesOfUnlistedKindsEndTheCallOnceAsManyAsTheFillLimit) {
    OpenFirst();
    for (int i = 0; i < 3; ++i) {
        Send(AcquisitionFrame(22, 1));
    }
    SendNoise(1);  // write index 1; the count goes on
    for (int i = 0; i < 6; ++i) {
        Send(AcquisitionFrame(76, static_cast<uint8_t>(10 + i)));
    }
    EXPECT_EQ(Get(0), 10);  // the fourth frame without values
    EXPECT_EQ(sim::PendingInput(card_), 5U);
}

TEST_F(AcquisitionTest, ABadReportNowAndThenDoesNotKeepUnlistedKindsReading) {
    OpenFirst();
    // A card that sends a bad report after every 900 kind-22 frames, for
    // ever.
    uint64_t sent = 0;
    sim::SetInputSource(card_, [&sent](sim::CardId card, std::size_t, uint64_t) {
        sim::SendReport(card, ++sent % 901 == 0 ? Bytes(64, 0x11) : AcquisitionFrame(22, 4));
    });
    constexpr uint32_t kCount = 960;
    EXPECT_EQ(Get(kCount), 4);
    // Each report either uses a position or counts as a frame without values, and either total
    // ends the call at the limit, hence the bound of twice the limit.
    EXPECT_LE(sim::ReadCalls(), static_cast<int>(2 * VORLAN_FILL_LIMIT(kCount)));
    // The bad report comes after 900 frames, and 60 more frames complete the count: 900 + 1 + 60.
    EXPECT_EQ(sim::ReadCalls(), 961);  // 960 kind-22 frames and one bad report
    EXPECT_THAT(values_, Each(kUntouched));
}

TEST_F(AcquisitionTest, WrongCrcUsesOnePositionAndWritesNothing) {
    OpenFirst();
    Bytes bad = AcquisitionFrame(20, 9, {1, 2, 3});
    // Byte 63 is the high CRC byte, outside the bytes the CRC covers. Header and payload stay
    // valid, so only the CRC test can reject the frame.
    bad[63] ^= 0x80;
    Send(bad);
    EXPECT_EQ(Get(0), -1);
    EXPECT_EQ(sim::ReadCalls(), 4);  // the bad frame and three time-outs
    EXPECT_THAT(values_, Each(kUntouched));
    EXPECT_THAT(info_, Each(kUntouched));
    EXPECT_THAT(tailBytes_, Each(kUntouched));
}

TEST_F(AcquisitionTest, ShortReportDoesNotSeeTheBytesOfTheReportBefore) {
    OpenFirst();
    const Bytes frame = AcquisitionFrame(22, 1);
    Send(frame);
    // The same frame without its CRC bytes: it must not be taken as whole.
    Send(Bytes(frame.begin(), frame.begin() + 62));
    SendNoise(3);
    EXPECT_EQ(Get(0), 1);
    // The whole frame uses no position, the short one uses one and the noise three, which makes
    // the limit of 4. Were the short report completed with the old CRC bytes, it would use none
    // and a sixth read would follow.
    EXPECT_EQ(sim::ReadCalls(), 5);
}

TEST_F(AcquisitionTest, LeadingZeroReportIdIsDropped) {
    OpenFirst();
    Bytes withId = AcquisitionFrame(20, 4, {77});
    // The extra byte moves the header to bytes 1 and 2, so the record decodes only if the zero is
    // removed first.
    withId.insert(withId.begin(), 0);
    Send(withId);
    EXPECT_EQ(Get(32), 4);
    EXPECT_EQ(values_[0], 77);
}

// After 1706 frames the write index is 81888, still below 81920, so one more record is taken and
// ends at element 81935. The caller's array needs room for this overshoot.
TEST_F(AcquisitionTest, LargestBlockOvershootsIntoTheLastElements) {
    OpenFirst();
    for (int i = 0; i < 1707; ++i) {  // 1707 x 48 = 81936 positions
        FrameFields f;
        f.kind = 20;
        f.result = static_cast<uint8_t>(i);
        f.payload.fill(static_cast<uint8_t>(i));
        Send(AcquisitionFrame(f));
    }
    // The result is a single byte: 1706 wraps to 170.
    EXPECT_EQ(Get(0xFFFFFFFF), static_cast<uint8_t>(1706));
    EXPECT_EQ(sim::PendingInput(card_), 0U);
    for (int i = 0; i < 1707; ++i) {
        ASSERT_EQ(values_[static_cast<std::size_t>(i) * 48], static_cast<uint8_t>(i))
            << "frame " << i;
    }
    EXPECT_EQ(values_[81935], static_cast<uint8_t>(1706));
    EXPECT_EQ(values_[81936], kUntouched);
}

TEST_F(AcquisitionTest, UnopenableSlotsGiveMinus258AndWriteNothing) {
    EXPECT_EQ(Get(32, 17), VORLAN_NO_CARD);
    // Slot 0 has not been opened yet, so the call has to search for the card and finds none.
    sim::Unplug(card_);
    EXPECT_EQ(Get(32, 0), VORLAN_NO_CARD);
    EXPECT_THAT(values_, Each(kUntouched));
    EXPECT_THAT(info_, Each(kUntouched));
    EXPECT_THAT(tailBytes_, Each(kUntouched));
    EXPECT_EQ(sim::ReadCalls(), 0);
}

}  // namespace
}  // namespace vorlan::test
