// FindDevice and FindZunDevice against the simulated hidapi.
#include <clocale>
#include <cstring>
#include <string>

#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Searches with cards of chosen names, paths and IDs, comparing the list text, the slots and the
// flag afterwards.
class DiscoveryTest : public SimTest {
  protected:
    void TearDown() override {
        // The locale belongs to the whole process. Without this, a test that switched to UTF-8
        // would change how later tests convert names.
        std::setlocale(LC_ALL, "C");
        SimTest::TearDown();
    }

    // A card list buffer prefilled with 0xAA, a byte no list contains.
    std::array<uint8_t, 3300> list_ = Prefilled();

    // The buffer is 100 bytes longer than the 3200 of a card list, so a write beyond the list
    // lands in the array, where it can be seen.
    static std::array<uint8_t, 3300> Prefilled() {
        std::array<uint8_t, 3300> b;
        b.fill(0xAA);
        return b;
    }

    // The list up to the first byte still 0xAA.
    [[nodiscard]] std::string ListText() const {
        std::string text;
        for (uint8_t byte : list_) {
            // 0xAA can occur inside UTF-8 characters, so names used with this helper must avoid
            // it. The two used here do: they are C3 A9 and E2 82 AC.
            if (byte == 0xAA) {
                break;
            }
            text.push_back(static_cast<char>(byte));
        }
        return text;
    }
};

TEST_F(DiscoveryTest, OneCardListsItsNamesWithoutTerminator) {
    sim::AddCard(L"AB", L"XY");
    EXPECT_EQ(FindZunDevice(list_.data()), 1);
    // An entry is the maker's name, a comma, the product name and a carriage return. The 0xAA
    // behind it shows that no zero byte was added.
    EXPECT_THAT(std::vector<uint8_t>(list_.begin(), list_.begin() + 7),
                ElementsAre(0x41, 0x42, 0x2C, 0x58, 0x59, 0x0D, 0xAA));
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_EQ(PathOf(0), "/dev/hidraw0");
    EXPECT_TRUE(SearchTrusted());
}

TEST_F(DiscoveryTest, ZeroFilledBufferReadsBackAsTerminatedText) {
    sim::AddCard(L"Maker", L"Card one");
    sim::AddCard(L"Maker", L"Card two");
    // The terminator comes from this fill, not from the library, so a host that wants a C string
    // has to clear its buffer first.
    list_.fill(0);
    EXPECT_EQ(FindZunDevice(list_.data()), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(list_.data()), "Maker,Card one\rMaker,Card two\r");
}

TEST_F(DiscoveryTest, SlotsFollowEnumerationOrderAndSkipOtherDevices) {
    sim::AddCard(sim::CardDescription{"/dev/a", L"M", L"first"});
    sim::AddCard(sim::CardDescription{"/dev/mouse", L"Other", L"Mouse", 0x046D, 0xC077});
    // Has the card's vendor ID but another product ID: both must match. Slots count matching cards
    // only, so the fourth device gets slot 1.
    sim::AddCard(
        sim::CardDescription{"/dev/other-product", L"M", L"x", sim::kCardVendorId, 0x5748});
    sim::AddCard(sim::CardDescription{"/dev/b", L"M", L"second"});
    EXPECT_EQ(FindZunDevice(list_.data()), 2);
    EXPECT_EQ(ListText(), "M,first\rM,second\r");
    EXPECT_EQ(PathOf(0), "/dev/a");
    EXPECT_EQ(PathOf(1), "/dev/b");
    EXPECT_EQ(SlotState(2), SLOT_EMPTY);
}

TEST_F(DiscoveryTest, NoCardLeavesEverythingButTheFlagAndPaths) {
    // Leftovers of an earlier search, set by hand to see which of them an empty search clears.
    State().slots[3].state = SLOT_FOUND;
    State().lastSearchTrusted = true;
    State().slots[3].path[0] = 'x';
    EXPECT_EQ(FindDevice(), 0);
    EXPECT_FALSE(SearchTrusted());
    EXPECT_EQ(SlotState(3), SLOT_FOUND);
    for (const Slot& slot : State().slots) {
        // The whole array must be zero, not just its first byte.
        EXPECT_THAT(slot.path, Each('\0'));
    }

    State().lastSearchTrusted = true;
    EXPECT_EQ(FindZunDevice(list_.data()), 0);
    EXPECT_THAT(list_, Each(0xAA));
    EXPECT_FALSE(SearchTrusted());
}

TEST_F(DiscoveryTest, FailedInitTouchesNothingButTheFlag) {
    sim::AddCard(L"AB", L"XY");
    State().slots[0].state = SLOT_OPEN;
    // A path left by an earlier search. A failed init returns before any clearing, so it survives,
    // whereas a search that finds no card wipes it.
    State().slots[0].path[0] = 'p';
    State().lastSearchTrusted = true;
    sim::SetInitFails(true);

    EXPECT_EQ(FindDevice(), -1);
    EXPECT_FALSE(SearchTrusted());
    // Set again because the call before has just cleared it; each of the two functions has to do
    // so itself.
    State().lastSearchTrusted = true;
    EXPECT_EQ(FindZunDevice(list_.data()), -1);
    EXPECT_FALSE(SearchTrusted());

    EXPECT_THAT(list_, Each(0xAA));
    EXPECT_EQ(SlotState(0), SLOT_OPEN);
    EXPECT_EQ(PathOf(0), "p");
    EXPECT_EQ(sim::EnumerationCalls(), 0);
}

TEST_F(DiscoveryTest, SeventeenCardsFillSixteenSlotsAndNeverSlotSixteen) {
    for (int i = 0; i < 17; ++i) {
        sim::AddCard(L"M", L"P" + std::to_wstring(i));
    }
    EXPECT_EQ(FindDevice(), 16);
    EXPECT_EQ(FindZunDevice(list_.data()), 16);
    EXPECT_EQ(SlotState(15), SLOT_FOUND);
    EXPECT_EQ(PathOf(15), "/dev/hidraw15");
    // The table has an entry 16, but it is no place for a card: the seventeenth is dropped and not
    // counted.
    EXPECT_EQ(SlotState(16), SLOT_EMPTY);
    const std::string text = ListText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 16);
    // The last entry is card 15, so the cards kept are the first sixteen and not some other
    // choice.
    EXPECT_EQ(text.substr(text.size() - 6), "M,P15\r");
}

TEST_F(DiscoveryTest, RediscoveryKeepsAnOpenDeviceButMarksItFound) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    hid_device* const first = Handle(0);

    EXPECT_EQ(FindDevice(), 1);
    // The state alone does not say whether a device is open: here the slot is merely found, yet it
    // still holds its handle.
    EXPECT_EQ(SlotState(0), SLOT_FOUND);
    EXPECT_EQ(Handle(0), first);
    EXPECT_EQ(sim::OpenHandles(card), 1);

    // The next open replaces the old device instead of leaking it.
    EXPECT_EQ(OpenZunDevice(0), 0);
    EXPECT_NE(Handle(0), first);
    EXPECT_EQ(sim::OpenHandles(card), 1);
}

TEST_F(DiscoveryTest, CardRemovedSinceLastSearchLeavesFoundSlotWithEmptyPath) {
    sim::AddCard();
    const auto second = sim::AddCard();
    ASSERT_EQ(FindDevice(), 2);
    sim::Unplug(second);

    EXPECT_EQ(FindDevice(), 1);
    // The search updates states only for the cards it finds, so slot 1 keeps its old one. Paths
    // are cleared for all slots, which leaves a found slot that cannot be opened.
    EXPECT_EQ(SlotState(1), SLOT_FOUND);
    EXPECT_EQ(PathOf(1), "");
    EXPECT_EQ(OpenZunDevice(1), VORLAN_OPEN_FAILED);
    EXPECT_EQ(SlotState(1), SLOT_EMPTY);
    // An empty path is refused before any attempt to open a device.
    EXPECT_EQ(sim::TotalOpens(), 0);
}

TEST_F(DiscoveryTest, OpenSlotBeyondTheNewCountKeepsItsDevice) {
    sim::AddCard();
    const auto second = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(1), 1);
    sim::Unplug(second);

    EXPECT_EQ(FindDevice(), 1);
    // The count is now 1, but slot 1 is neither closed nor reset, since that would take the handle
    // away without the host having closed it.
    EXPECT_EQ(SlotState(1), SLOT_OPEN);
    EXPECT_EQ(PathOf(1), "");
    EXPECT_EQ(sim::OpenHandles(second), 1);
    EXPECT_EQ(CloseZunDevice(1), 1);  // the host still has something to close
    EXPECT_EQ(sim::OpenHandles(second), 0);
}

TEST_F(DiscoveryTest, PathThatDoesNotFitIsNeverStoredCut) {
    const std::string fits(199, 'p');
    // 199 characters and the terminating zero just fit; this path is one longer. Cut to 199 it
    // would equal the first card's path, and opening slot 1 would reach the wrong card.
    const std::string tooLong = std::string(199, 'p') + "2";
    sim::AddCard(sim::CardDescription{fits, L"M", L"fits"});
    sim::AddCard(sim::CardDescription{tooLong, L"M", L"long"});

    EXPECT_EQ(FindZunDevice(list_.data()), 2);
    EXPECT_EQ(ListText(), "M,fits\rM,long\r");
    EXPECT_EQ(PathOf(0), fits);
    // The card keeps its slot, its list entry and its place in the count; only opening it fails.
    EXPECT_EQ(SlotState(1), SLOT_FOUND);
    EXPECT_THAT(State().slots[1].path, Each('\0'));
    EXPECT_EQ(OpenZunDevice(0), 0);
    EXPECT_EQ(OpenZunDevice(1), VORLAN_OPEN_FAILED);
    EXPECT_EQ(sim::OpenHandles(), 1);
}

TEST_F(DiscoveryTest, MissingOrUnconvertibleStringsGiveEmptyFields) {
    sim::AddCard(sim::CardDescription{"/dev/a", std::nullopt, L"P"});
    sim::AddCard(sim::CardDescription{"/dev/b", L"M", std::nullopt});
    // Not representable in the "C" locale: wcstombs fails.
    sim::AddCard(sim::CardDescription{"/dev/c", L"\u20ac", L"ok"});
    EXPECT_EQ(FindZunDevice(list_.data()), 3);
    // The comma and the carriage return stay even when a field is empty, so a host can split every
    // entry the same way.
    EXPECT_EQ(ListText(), ",P\rM,\r,ok\r");
}

TEST_F(DiscoveryTest, StringsConvertInTheCurrentLocale) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    sim::AddCard(L"Caf\u00e9", L"\u20ac");
    EXPECT_EQ(FindZunDevice(list_.data()), 1);
    EXPECT_EQ(ListText(), "Caf\xc3\xa9,\xe2\x82\xac\r");
}

TEST_F(DiscoveryTest, LongStringsAreCutAtHundredBytesWithoutSplittingACharacter) {
    const std::wstring ascii(150, L'a');
    sim::AddCard(ascii, L"P");
    EXPECT_EQ(FindZunDevice(list_.data()), 1);
    // The limit holds for each field by itself: 150 letters become 100, and the comma and the
    // product name follow in full.
    EXPECT_EQ(ListText(), std::string(100, 'a') + ",P\r");

    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // Removes the card of the first half, so that the search below counts one again; the list
    // needs a fresh fill too.
    sim::Reset();
    list_ = Prefilled();
    sim::AddCard(std::wstring(40, L'\u20ac'), L"P");  // three bytes each
    EXPECT_EQ(FindZunDevice(list_.data()), 1);
    std::string euros;
    // 33 characters take 99 bytes. A 34th would end at byte 102, so the field stops one byte short
    // of the limit instead of holding part of a character.
    for (int i = 0; i < 33; ++i) {
        euros += "\xe2\x82\xac";
    }
    EXPECT_EQ(ListText(), euros + ",P\r");
}

TEST_F(DiscoveryTest, SixteenLongEntriesStayWithinTheWorkAreaAndKeepTheirShape) {
    for (int i = 0; i < 16; ++i) {
        sim::AddCard(std::wstring(120, L'm'), std::wstring(120, L'p'));
    }
    EXPECT_EQ(FindZunDevice(list_.data()), 16);
    const std::string text = ListText();
    // A full entry takes 100 + 1 + 100 + 1 = 202 bytes, so fifteen take 3030 of the 3200. The last
    // one spends 2 of its 170 bytes on the separators and splits the other 168 evenly.
    ASSERT_EQ(text.size(), 3200U);
    const std::string full = std::string(100, 'm') + "," + std::string(100, 'p') + "\r";
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(text.substr(i * full.size(), full.size()), full) << "entry " << i;
    }
    // 170 bytes are left for the last entry: 84 for each field.
    EXPECT_EQ(text.substr(15 * full.size()),
              std::string(84, 'm') + "," + std::string(84, 'p') + "\r");
}

TEST_F(DiscoveryTest, EverySearchEnumeratesAnew) {
    sim::AddCard();
    FindDevice();
    FindZunDevice(list_.data());
    FindDevice();
    // Three calls, three enumerations: a trusted earlier search does not spare an explicit one the
    // work.
    EXPECT_EQ(sim::EnumerationCalls(), 3);
}

}  // namespace
}  // namespace vorlan::test
