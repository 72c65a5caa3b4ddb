// What unloading the library does with the cards a host left open: every
// device is closed, once, and nothing afterwards uses a closed one.
#include "device/slot_rules.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

class LibraryUnloadTest : public SimTest {
  protected:
    int32_t ReadBlock(uint16_t slot) {
        return GetZunData(slot, values_.data(), 0, info_.data(), words_.data(), bytes_.data());
    }

    std::vector<int32_t> values_ = std::vector<int32_t>(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, VORLAN_INFO_SIZE> info_{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> words_{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> bytes_{};
};

TEST_F(LibraryUnloadTest, ClosesEveryDeviceStillOpen) {
    const auto first = sim::AddCard();
    sim::AddCard();
    const auto third = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    ASSERT_EQ(OpenZunDevice(2), 2);
    // Three failed reads leave slot 1 found with its device still open.
    for (int i = 0; i < 3; ++i) {
        sim::SendReadError(1);
    }
    ASSERT_EQ(ReadBlock(1), VORLAN_READ_FAILURES);
    ASSERT_EQ(SlotState(1), SLOT_FOUND);
    ASSERT_EQ(sim::OpenHandles(), 3);

    OnLibraryUnload();

    EXPECT_EQ(sim::OpenHandles(), 0);
    for (uint16_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(Handle(slot), nullptr) << "slot " << slot;
        EXPECT_EQ(SlotState(slot), SLOT_FOUND) << "slot " << slot;
    }
    EXPECT_EQ(sim::OpenHandles(first), 0);
    EXPECT_EQ(sim::OpenHandles(third), 0);
}

TEST_F(LibraryUnloadTest, ACallThatStillComesOpensTheCardAnew) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    OnLibraryUnload();

    // The fixture's check finds no read on the closed handle, and the
    // close below closes the new device once.
    sim::SendReport(card, sim::Bytes(64, 0));
    const uint64_t pauses = sim::PauseCount();
    ReadBlock(0);
    EXPECT_EQ(sim::OpenHandles(card), 1);
    EXPECT_EQ(sim::TotalOpens(), 2);
    EXPECT_EQ(sim::PauseCount(), pauses) << "the search was still trusted";
    EXPECT_EQ(CloseZunDevice(0), 1);
    EXPECT_EQ(sim::OpenHandles(card), 0);
}

TEST_F(LibraryUnloadTest, NothingOpenNothingClosed) {
    sim::AddCard();
    ASSERT_EQ(FindDevice(), 1);
    OnLibraryUnload();
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_EQ(sim::TotalOpens(), 0);
}

}  // namespace
}  // namespace vorlan::test
