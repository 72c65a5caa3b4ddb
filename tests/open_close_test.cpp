// OpenZunDevice and CloseZunDevice: results, slot states, the card present
// flag and the pause before a fresh search.
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These tests drive OpenZunDevice and CloseZunDevice against simulated cards and check each result
// together with the state left behind: slot state, device handle, trusted-search flag and recorded
// pauses. The flag links the calls. While it is clear, an open first pauses and searches; while it
// is set, the open goes by what the slot already holds. FindDevice searches without a pause and
// leaves the flag set, so tests call it to reach the second path.
class OpenCloseTest : public SimTest {};

TEST_F(OpenCloseTest, FirstOpenPausesFindsAndOpens) {
    const auto card = sim::AddCard();
    EXPECT_EQ(OpenZunDevice(0), 0);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
    EXPECT_TRUE(SearchTrusted());
    EXPECT_EQ(sim::OpenHandles(card), 1);
}

TEST_F(OpenCloseTest, NoCardPausesEveryTimeAndGivesMinus258) {
    EXPECT_EQ(OpenZunDevice(0), VORLAN_NO_CARD);
    EXPECT_EQ(OpenZunDevice(0), VORLAN_NO_CARD);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_FALSE(SearchTrusted());
}

// A host left running without a card searches, and pauses, with every call:
// the simulator keeps only the latest pauses.
TEST_F(OpenCloseTest, EndlessSearchingKeepsABoundedRecordOfPauses) {
    // Each failed search leaves the flag clear, so every round pauses again. The count and the
    // clock cover all 5000 rounds, 5000 * 2000 = 10,000,000 ms, while the list of pauses stops at
    // kPauseHistory entries.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(OpenZunDevice(0), VORLAN_NO_CARD);
    }
    EXPECT_EQ(sim::PauseCount(), 5000U);
    EXPECT_EQ(sim::Pauses().size(), sim::kPauseHistory);
    EXPECT_EQ(sim::NowMs(), 5000U * VORLAN_SEARCH_PAUSE_MS);
}

// With a card attached, a failing init still ends like a search that found no card, and the flag
// stays clear so that the next open searches again.
TEST_F(OpenCloseTest, FailedInitDuringSearchGivesMinus258) {
    sim::AddCard();
    sim::SetInitFails(true);
    EXPECT_EQ(OpenZunDevice(0), VORLAN_NO_CARD);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_FALSE(SearchTrusted());
}

TEST_F(OpenCloseTest, SearchThatFindsNothingClosesTheSlotsDevice) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    sim::Unplug(card);
    // The successful open left the flag set. Clearing it by hand forces the next open to search,
    // and only that search can notice that the card is gone.
    State().lastSearchTrusted = false;

    EXPECT_EQ(OpenZunDevice(0), VORLAN_NO_CARD);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_EQ(Handle(0), nullptr);
    EXPECT_EQ(sim::OpenHandles(), 0);
}

TEST_F(OpenCloseTest, EmptySlotGivesMinus1ThenTheNextOpenSearchesAndFails) {
    sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    ASSERT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));

    // The first open searched and left its result trusted, so slot 3 is refused without a new
    // search. The refusal clears the flag, which is why the same call below pauses, searches and
    // returns a different code.
    EXPECT_EQ(OpenZunDevice(3), VORLAN_NO_CARD_IN_SLOT);
    EXPECT_FALSE(SearchTrusted());
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS));  // no pause for -1

    EXPECT_EQ(OpenZunDevice(3), VORLAN_OPEN_FAILED);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
    EXPECT_EQ(SlotState(3), SLOT_EMPTY);
    EXPECT_FALSE(SearchTrusted());
}

// A slot beyond the cards found: -257 after every search the open makes
// itself, -1 while a search the host made is trusted.
TEST_F(OpenCloseTest, SlotBeyondTheCardsGivesMinus257AfterASearchAndMinus1AfterFindDevice) {
    sim::AddCard();
    EXPECT_EQ(OpenZunDevice(3), VORLAN_OPEN_FAILED);
    EXPECT_EQ(OpenZunDevice(3), VORLAN_OPEN_FAILED);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));

    ASSERT_EQ(FindDevice(), 1);
    EXPECT_EQ(OpenZunDevice(3), VORLAN_NO_CARD_IN_SLOT);
    EXPECT_THAT(sim::Pauses(), ElementsAre(VORLAN_SEARCH_PAUSE_MS, VORLAN_SEARCH_PAUSE_MS));
}

TEST_F(OpenCloseTest, OpenWithFlagSetDoesNotPause) {
    sim::AddCard();
    ASSERT_EQ(FindDevice(), 1);
    EXPECT_EQ(OpenZunDevice(0), 0);
    EXPECT_THAT(sim::Pauses(), IsEmpty());
}

TEST_F(OpenCloseTest, FailedOpenEmptiesTheSlotAndClearsTheFlag) {
    const auto card = sim::AddCard();
    ASSERT_EQ(FindDevice(), 1);
    // Only the next open of this card fails. The search still lists the card, so the slot is FOUND
    // until the failed open empties it.
    sim::FailOpens(card, 1);
    EXPECT_EQ(OpenZunDevice(0), VORLAN_OPEN_FAILED);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_EQ(Handle(0), nullptr);
    EXPECT_FALSE(SearchTrusted());
}

// Every out-of-range index lands on slot 16, which is never opened.
struct OverflowCase {
    uint16_t slot;
    bool flagSet;
    // What slot 16 holds before the call. It is written straight into the state, so that a FOUND
    // overflow slot can be tried as well.
    int32_t slot16State;
    bool cardAttached;
    int32_t expected;
    // Pauses expected during the call: 1 when the flag is clear and the open searches first,
    // otherwise 0.
    uint32_t pauses;
};

// GoogleTest finds this by its name and the argument's type, and uses it to describe the case in
// its output.
void PrintTo(const OverflowCase& c, std::ostream* out) {
    *out << "slot " << c.slot << (c.flagSet ? ", flag set" : ", flag clear") << ", slot 16 state "
         << c.slot16State << (c.cardAttached ? ", card attached" : ", no card");
}

class OverflowSlotTest : public SimTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowSlotTest, NeverOpens) {
    const OverflowCase& c = GetParam();
    if (c.cardAttached) {
        sim::AddCard();
    }
    State().lastSearchTrusted = c.flagSet;
    State().slots[16].state = c.slot16State;

    EXPECT_EQ(OpenZunDevice(c.slot), c.expected);
    EXPECT_EQ(sim::Pauses().size(), c.pauses);
    EXPECT_EQ(SlotState(16), SLOT_EMPTY);
    EXPECT_EQ(sim::TotalOpens(), 0);
    EXPECT_FALSE(SearchTrusted());
}

// With the flag set, an EMPTY slot 16 gives the no-card-in-slot code and a FOUND one the
// open-failed code. With the flag clear the open searches, and the result then depends on whether
// any card is attached. Index 65535 is the largest a uint16_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Results, OverflowSlotTest,
    ::testing::Values(OverflowCase{16, true, SLOT_EMPTY, true, VORLAN_NO_CARD_IN_SLOT, 0},
                      OverflowCase{20, true, SLOT_EMPTY, true, VORLAN_NO_CARD_IN_SLOT, 0},
                      OverflowCase{65535, true, SLOT_FOUND, true, VORLAN_OPEN_FAILED, 0},
                      OverflowCase{16, false, SLOT_EMPTY, true, VORLAN_OPEN_FAILED, 1},
                      OverflowCase{20, false, SLOT_EMPTY, false, VORLAN_NO_CARD, 1}));

// Seventeen cards are one more than the slots 0 to 15 can take, so FindDevice reports 16 and
// cards[16] gets no slot. Closing slot 15 keeps the search trusted, hence slot 16 is refused as
// empty without another search.
TEST_F(OpenCloseTest, Slot15IsTheLastSlotThatOpens) {
    std::vector<sim::CardId> cards;
    cards.reserve(17);
    for (int i = 0; i < 17; ++i) {
        cards.push_back(sim::AddCard());
    }
    ASSERT_EQ(FindDevice(), 16);
    EXPECT_EQ(OpenZunDevice(15), 15);
    EXPECT_EQ(sim::OpenHandles(cards[15]), 1);
    EXPECT_EQ(CloseZunDevice(15), 1);
    EXPECT_EQ(OpenZunDevice(16), VORLAN_NO_CARD_IN_SLOT);
    EXPECT_EQ(sim::OpenHandles(cards[16]), 0);
}

TEST_F(OpenCloseTest, ReopeningAnOpenSlotReplacesItsDevice) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    EXPECT_EQ(OpenZunDevice(0), 0);
    // Two opens in total but one handle left: the first device was closed when the second took its
    // place.
    EXPECT_EQ(sim::TotalOpens(), 2);
    EXPECT_EQ(sim::OpenHandles(card), 1);

    // A failed reopen does not fall back to the earlier device. That one is closed too, leaving
    // the slot empty with no handle.
    sim::FailOpens(card, 1);
    EXPECT_EQ(OpenZunDevice(0), VORLAN_OPEN_FAILED);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_EQ(sim::OpenHandles(card), 0);
}

TEST_F(OpenCloseTest, CloseOpenSlotThenCloseAgain) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    EXPECT_EQ(CloseZunDevice(0), 1);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_EQ(Handle(0), nullptr);
    // Closing a slot that held a device wipes its path as well, unlike closing a slot that was
    // found but never opened.
    EXPECT_THAT(State().slots[0].path, ::testing::Each('\0'));
    EXPECT_EQ(sim::OpenHandles(card), 0);
    EXPECT_TRUE(SearchTrusted());  // closing leaves the flag alone

    EXPECT_EQ(CloseZunDevice(0), 0);
}

TEST_F(OpenCloseTest, CloseFoundSlotNeverOpenedKeepsPathAndFlag) {
    sim::AddCard();
    ASSERT_EQ(FindDevice(), 1);
    // The result is 0 because no device was closed, yet the slot still goes from FOUND to EMPTY.
    // As the flag stays set, the open at the end does not search and cannot find the card again.
    EXPECT_EQ(CloseZunDevice(0), 0);
    EXPECT_EQ(SlotState(0), SLOT_EMPTY);
    EXPECT_EQ(PathOf(0), "/dev/hidraw0");
    EXPECT_TRUE(SearchTrusted());
    EXPECT_EQ(OpenZunDevice(0), VORLAN_NO_CARD_IN_SLOT);
}

// A new search marks an open slot FOUND without closing its device. Closing therefore has to go by
// the handle and not by the state, or this device would stay open.
TEST_F(OpenCloseTest, CloseFoundSlotStillHoldingADeviceClosesIt) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    ASSERT_EQ(FindDevice(), 1);  // slot 0 FOUND, device still open
    EXPECT_EQ(CloseZunDevice(0), 1);
    EXPECT_EQ(sim::OpenHandles(card), 0);
}

TEST_F(OpenCloseTest, CloseOverflowSlot) {
    State().slots[16].state = SLOT_FOUND;
    // Index 40 lands on slot 16. It holds no device, so the result is 0, but its state is still
    // reset.
    EXPECT_EQ(CloseZunDevice(40), 0);
    EXPECT_EQ(SlotState(16), SLOT_EMPTY);
    EXPECT_EQ(CloseZunDevice(16), 0);
}

}  // namespace
}  // namespace vorlan::test
