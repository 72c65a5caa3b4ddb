// The faults a simulated card shows on request (VORLAN_SIMULATED_FAULTS), on
// the virtual clock: what the setting takes, and what a host sees through
// hidapi and through the library when a card falls silent, is unplugged and
// plugged back, sends bad reports, or fails reads or writes.
#include <hidapi.h>
#include <vorlan.h>

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "card_model.hpp"
#include "card_stream.hpp"
#include "crc16_modbus.hpp"
#include "faults.hpp"
#include "sim_fixture.hpp"

namespace vorlan::simcard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Entries are split at semicolons; the blank ones from ";;" and the trailing ";" and the spaces
// around entry 1 bring no complaint. Card 4 gets both its faults from two separate entries.
TEST(FaultSetting, EachFaultTakesItsWindowOrRate) {
    const FaultPlan plan = ParseFaults(
        "3:silent@2.5+1;0:unplug@1; 1:readfail@0+0.001 ;2:writefail@0.0005+1.2345;;"
        "4:badcrc=10;4:unlisted=3;",
        16);
    EXPECT_THAT(plan.complaints, IsEmpty());
    const auto& cards = plan.cards;
    // A window includes its start and excludes its end: 2.5+1 covers 2500 to 3499 ms.
    EXPECT_FALSE(cards[3].silent.Holds(2499));
    EXPECT_TRUE(cards[3].silent.Holds(2500));
    EXPECT_TRUE(cards[3].silent.Holds(3499));
    EXPECT_FALSE(cards[3].silent.Holds(3500));
    // Without a length the window lasts for good.
    EXPECT_TRUE(cards[0].unplugged.Holds(1000));
    EXPECT_TRUE(cards[0].unplugged.Holds(uint64_t{1} << 60));
    // A length of 0.001 s is one millisecond, so only time 0 is inside.
    EXPECT_TRUE(cards[1].readsFail.Holds(0));
    EXPECT_FALSE(cards[1].readsFail.Holds(1));
    // Seconds are rounded to whole milliseconds.
    EXPECT_FALSE(cards[2].writesFail.Holds(0));
    // Start and length are rounded separately: 0.0005 s becomes 1 ms and 1.2345 s becomes 1235 ms,
    // so the window ends before 1236. Rounding their sum, 1.235 s, would end it one millisecond
    // sooner.
    EXPECT_TRUE(cards[2].writesFail.Holds(1));
    EXPECT_TRUE(cards[2].writesFail.Holds(1235));
    EXPECT_FALSE(cards[2].writesFail.Holds(1236));
    EXPECT_EQ(cards[4].badCrcEvery, 10U);
    EXPECT_EQ(cards[4].unlistedEvery, 3U);
    EXPECT_FALSE(cards[5].Any());
}

// A bad entry is dropped whole: "0:silent@1+" must not leave the valid-looking part before the
// plus in force. With 3 cards the valid numbers are 0 to 2, which is why "3:silent@1" is among the
// bad ones.
TEST(FaultSetting, MalformedEntriesAreNamedAndIgnored) {
    for (const char* entry :
         {"silent@1",       "0:",           "0:silent",     "0:silent@",    "0:silent@x",
          "0:silent@1+",    "0:silent@1-2", "0:silent@1,5", "0:silent@1e3", "0:silent@.5",
          "0:silent@1+2+3", "0:silent=1",   "0:badcrc@1",   "0:badcrc=0",   "0:badcrc=-1",
          "0:badcrc=2.5",   "0:badcrc=",    "0:loud@1",     "16:silent@1",  "123:silent@1",
          "x:silent@1",     "0 :silent@1",  "3:silent@1"}) {
        const FaultPlan plan = ParseFaults(entry, 3);
        EXPECT_EQ(plan.complaints.size(), 1U) << entry;
        EXPECT_FALSE(plan.cards[0].Any()) << entry;
    }
    // Two bad entries stand before a good one, to show that each gets its own complaint and
    // parsing still goes on to the last.
    const FaultPlan plan = ParseFaults("0:loud@1;\x1b[2J1:silent@1;2:silent@1", 3);
    EXPECT_THAT(plan.complaints,
                ElementsAre("VORLAN_SIMULATED_FAULTS: ignoring \"0:loud@1\": no fault \"loud@\" "
                            "(silent, unplug, readfail or writefail)",
                            "VORLAN_SIMULATED_FAULTS: ignoring \"\\x1B[2J1:silent@1\": it does "
                            "not start with a card number and \":\""));
    EXPECT_TRUE(plan.cards[2].silent.Holds(1000));
    EXPECT_EQ(
        ParseFaults("3:silent@1", 3).complaints.at(0),
        "VORLAN_SIMULATED_FAULTS: ignoring \"3:silent@1\": card 3 is not plugged in (3 cards)");
}

// One report read through hidapi.
struct Read {
    // 64 for a whole report, 0 when the wait timed out, -1 when the read failed.
    int result = 0;      // hid_read_timeout's
    uint64_t atMs = 0;   // the virtual time it returned at
    // Stays -1 unless a whole report came, so a failed read never looks like frame 0.
    int64_t frame = -1;  // the frame number in the first tail word
    Report bytes{};
};

// Plugs in cards with faults and reads them through hidapi on the virtual clock. A card sends one
// report a millisecond and numbers it by that clock, so the tests can work out the expected frame
// numbers from the time alone.
class FaultyCardTest : public test::SimTest {
  protected:
    CardStreams streams_;

    // A misspelt fault would otherwise be ignored and the test would run on healthy cards. The
    // assertion leaves only this helper, before any card is plugged in.
    void PlugIn(std::size_t cards, const char* faults) {
        const FaultPlan plan = ParseFaults(faults, cards);
        ASSERT_THAT(plan.complaints, IsEmpty());
        streams_.PlugIn(cards, plan);
    }

    static void ClockTo(uint64_t ms) { sim::CatchUpClock(ms); }

    // Only handles that opened are kept for TearDown; the caller still gets nullptr for a path
    // that does not open.
    hid_device* Open(const std::string& path) {
        hid_device* device = hid_open_path(path.c_str());
        if (device != nullptr) {
            opened_.push_back(device);
        }
        return device;
    }

    static Read ReadOne(hid_device* device) {
        Read read;
        // Waits up to 1000 ms of virtual time, so a read that times out moves the clock on by a
        // full second.
        read.result = hid_read_timeout(device, read.bytes.data(), read.bytes.size(), 1000);
        read.atMs = sim::NowMs();
        if (read.result == 64) {
            // High byte first: frame 3300 arrives as 12 and 228, and 12 * 256 + 228 = 3300.
            read.frame = read.bytes[55] << 8 | read.bytes[56];
        }
        return read;
    }

    // The frame numbers of the next `count` reads.
    static std::vector<int64_t> Frames(hid_device* device, int count) {
        // A read that fails or times out adds -1, so comparing with Run also catches missing
        // reports.
        std::vector<int64_t> frames;
        frames.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            frames.push_back(ReadOne(device).frame);
        }
        return frames;
    }

    // The consecutive numbers to compare Frames with: Run(3095, 5) is 3095 to 3099.
    static std::vector<int64_t> Run(int64_t first, int64_t count) {
        std::vector<int64_t> run;
        for (int64_t k = first; k < first + count; ++k) {
            run.push_back(k);
        }
        return run;
    }

    // Path and serial number of every card hid_enumerate lists, in order.
    static std::vector<std::pair<std::string, std::wstring>> Listed() {
        std::vector<std::pair<std::string, std::wstring>> listed;
        hid_device_info* cards = hid_enumerate(VORLAN_VENDOR_ID, VORLAN_PRODUCT_ID);
        for (const hid_device_info* c = cards; c != nullptr; c = c->next) {
            // Both strings are copied, as the list they point into is freed below. A wstring
            // cannot be built from a null pointer, hence the empty one.
            listed.emplace_back(c->path, c->serial_number != nullptr ? c->serial_number : L"");
        }
        hid_free_enumeration(cards);
        return listed;
    }

    // Handles of cards that have gone are closed too: a failed read does not release them.
    void TearDown() override {
        for (hid_device* device : opened_) {
            hid_close(device);
        }
        SimTest::TearDown();
    }

    // Closed in TearDown. A handle that a test gets from hid_open directly has to be added here by
    // hand.
    std::vector<hid_device*> opened_;
};

TEST_F(FaultyCardTest, SilentCardSendsNothingInItsWindowThenGoesOnByItsClock) {
    // Both silences start at 3100 ms; they end at 3300 and 5600.
    PlugIn(2, "0:silent@3.1+0.2;1:silent@3.1+2.5");
    ClockTo(3095);
    hid_device* shortGap = Open("simulated:1");
    EXPECT_EQ(Frames(shortGap, 5), Run(3095, 5));
    // The read waits out the silence and takes the first report after it.
    const Read after = ReadOne(shortGap);
    // The 200 ms gap fits inside one read's 1000 ms wait. Frames 3100 to 3299 are skipped, not
    // sent late or renumbered.
    EXPECT_EQ(after.frame, 3300);
    EXPECT_EQ(after.atMs, 3300U);

    // Opened in its silence, the other card times out each read until it
    // sends again.
    hid_device* longGap = Open("simulated:2");
    // The clock stands at 3300, so the reads time out at 4300 and 5300, and the third gets frame
    // 5600 after 300 ms more.
    const Read first = ReadOne(longGap);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.atMs, 4300U);
    EXPECT_EQ(ReadOne(longGap).result, 0);
    const Read back = ReadOne(longGap);
    EXPECT_EQ(back.frame, 5600);
    EXPECT_EQ(back.atMs, 5600U);
}

TEST_F(FaultyCardTest, CardSilentForGoodTimesOutEveryRead) {
    PlugIn(1, "0:silent@0.5");
    ClockTo(500);
    hid_device* card = Open("simulated:1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadOne(card).result, 0);
    }
    // Three full timeouts from 500 ms on.
    EXPECT_EQ(sim::NowMs(), 3500U);
    // Nor does the sensor answer.
    std::array<uint8_t, 16> sensor{};
    EXPECT_EQ(hid_read_timeout(card, sensor.data(), sensor.size(), 1000), 0);
}

TEST_F(FaultyCardTest, UnpluggedCardComesBackWithANewPathAndItsSerialNumber) {
    // The setting counts cards from 0 and the paths from 1, so card 1 is "simulated:2". It is away
    // from 1500 to 3499 ms.
    PlugIn(3, "1:unplug@1.5+2");
    EXPECT_THAT(Listed(),
                ElementsAre(Pair("simulated:1", L"SIM-0001"), Pair("simulated:2", L"SIM-0002"),
                            Pair("simulated:3", L"SIM-0003")));
    ClockTo(1490);
    hid_device* healthy = Open("simulated:1");
    hid_device* leaving = Open("simulated:2");
    EXPECT_EQ(Frames(leaving, 10), Run(1490, 10));
    // A read in progress fails when the card goes, and so does all else.
    const Read gone = ReadOne(leaving);
    EXPECT_EQ(gone.result, -1);
    // The read ends at the moment of unplugging, not after its full 1000 ms wait.
    EXPECT_EQ(gone.atMs, 1500U);
    EXPECT_EQ(ReadOne(leaving).result, -1);
    const std::array<uint8_t, 17> report{};
    EXPECT_EQ(hid_write(leaving, report.data(), report.size()), -1);
    EXPECT_THAT(Listed(),
                ElementsAre(Pair("simulated:1", L"SIM-0001"), Pair("simulated:3", L"SIM-0003")));
    EXPECT_EQ(hid_open_path("simulated:2"), nullptr);
    // The card that stayed lost nothing: its queue held what it sent.
    EXPECT_EQ(Frames(healthy, 12), Run(1490, 12));

    ClockTo(3500);
    // Back, it is listed after the cards that never left, as a new device.
    EXPECT_THAT(Listed(),
                ElementsAre(Pair("simulated:1", L"SIM-0001"), Pair("simulated:3", L"SIM-0003"),
                            Pair("simulated:2.2", L"SIM-0002")));
    // A handle from before the unplugging stays dead, and so does the old path: a host has to
    // enumerate again to reach the card.
    EXPECT_EQ(ReadOne(leaving).result, -1);
    EXPECT_EQ(hid_open_path("simulated:2"), nullptr);
    hid_device* back = Open("simulated:2.2");
    ASSERT_NE(back, nullptr);
    std::array<wchar_t, 16> serial{};
    ASSERT_EQ(hid_get_serial_number_string(back, serial.data(), serial.size()), 0);
    EXPECT_EQ(std::wstring(serial.data()), L"SIM-0002");
    // Numbering goes on by the card's clock and does not restart at 0.
    EXPECT_EQ(Frames(back, 3), Run(3500, 3));
    // hid_open finds it by its serial number, wherever it is listed.
    hid_device* bySerial = hid_open(VORLAN_VENDOR_ID, VORLAN_PRODUCT_ID, L"SIM-0002");
    ASSERT_NE(bySerial, nullptr);
    // Opened without Open, so it is recorded here for TearDown to close.
    opened_.push_back(bySerial);
    EXPECT_EQ(ReadOne(bySerial).result, 64);
    EXPECT_EQ(hid_open(VORLAN_VENDOR_ID, VORLAN_PRODUCT_ID, L"SIM-0099"), nullptr);
    EXPECT_EQ(hid_write(back, report.data(), report.size()), 17);
}

TEST_F(FaultyCardTest, CardUnpluggedForGoodStaysAway) {
    PlugIn(2, "0:unplug@1");
    ClockTo(1'000'000);
    EXPECT_THAT(Listed(), ElementsAre(Pair("simulated:2", L"SIM-0002")));
}

TEST_F(FaultyCardTest, EveryNthReportHasAWrongCrc) {
    PlugIn(1, "0:badcrc=10");
    hid_device* card = Open("simulated:1");
    for (int64_t k = 0; k < 40; ++k) {
        const Read read = ReadOne(card);
        ASSERT_EQ(read.frame, k);
        const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(read.bytes.data(), 62));
        const bool matches = read.bytes[62] == (crc & 0xFF) && read.bytes[63] == (crc >> 8);
        // Reports are counted from 1 and frames from 0, so every tenth report is frame 9, 19, 29
        // and 39. The CRC covers the first 62 bytes and is stored low byte first.
        EXPECT_EQ(matches, (k + 1) % 10 != 0) << "frame " << k;
        // Nothing else of the frame changes.
        Report sealed = StreamReport(static_cast<uint64_t>(k), 0);
        EXPECT_TRUE(std::equal(sealed.begin(), sealed.begin() + 62, read.bytes.begin()));
    }
}

TEST_F(FaultyCardTest, EveryNthReportIsOfAnUnlistedKindWithAValidCrc) {
    PlugIn(1, "0:unlisted=4");
    hid_device* card = Open("simulated:1");
    for (int64_t k = 0; k < 20; ++k) {
        const Read read = ReadOne(card);
        ASSERT_EQ(read.frame, k);
        // Byte 2 is the report's kind, 34 for an ordinary frame. Frames 3, 7, 11, 15 and 19 carry
        // 50 instead, and as their CRC is valid only this byte gives them away.
        EXPECT_EQ(read.bytes[2], (k + 1) % 4 == 0 ? 50 : 34) << "frame " << k;
        const uint16_t crc = vcard::Crc16Modbus(std::span<const uint8_t>(read.bytes.data(), 62));
        EXPECT_EQ(read.bytes[62], crc & 0xFF);
        EXPECT_EQ(read.bytes[63], crc >> 8);
    }
}

TEST_F(FaultyCardTest, ReadsFailInTheirWindowWhileTheCardGoesOnSending) {
    PlugIn(1, "0:readfail@1.2+0.5");
    ClockTo(1180);
    hid_device* card = Open("simulated:1");
    EXPECT_EQ(Frames(card, 20), Run(1180, 20));
    // Frames up to 1199 have been read, so this read is waiting when the window opens at 1200, and
    // fails then.
    const Read failed = ReadOne(card);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.atMs, 1200U);
    ClockTo(1400);
    EXPECT_EQ(ReadOne(card).result, -1);
    const std::array<uint8_t, 17> report{};
    EXPECT_EQ(hid_write(card, report.data(), report.size()), 17);
    // What arrived meanwhile waits in the kernel's queue, the first 64
    // reports; those sent while it was full are lost.
    ClockTo(1700);
    // The failed reads took nothing from the queue: it still holds 1200 to 1263. Frames 1264 to
    // 1700 found it full, so the next to arrive is 1701.
    EXPECT_EQ(Frames(card, 64), Run(1200, 64));
    EXPECT_EQ(Frames(card, 2), Run(1701, 2));
}

TEST_F(FaultyCardTest, WritesFailInTheirWindowOnly) {
    PlugIn(1, "0:writefail@1+0.5");
    hid_device* card = Open("simulated:1");
    const std::array<uint8_t, 17> report{};
    // The last millisecond before the window, its first and last, and the first after it.
    for (const auto& [ms, result] :
         std::vector<std::pair<uint64_t, int>>{{999, 17}, {1000, -1}, {1499, -1}, {1500, 17}}) {
        ClockTo(ms);
        EXPECT_EQ(hid_write(card, report.data(), report.size()), result) << "at " << ms << " ms";
    }
    EXPECT_EQ(ReadOne(card).result, 64);
}

TEST_F(FaultyCardTest, KernelQueueKeepsTheFirst64ReportsOfAReaderThatFellBehind) {
    PlugIn(1, "");
    hid_device* card = Open("simulated:1");
    ClockTo(500);
    // By 500 ms the card has sent frames 0 to 500; the queue kept 0 to 63 and the rest are lost.
    EXPECT_EQ(Frames(card, 64), Run(0, 64));
    // Reading what is already queued takes no virtual time.
    EXPECT_EQ(sim::NowMs(), 500U);
    EXPECT_EQ(Frames(card, 2), Run(501, 2));
}

TEST_F(FaultyCardTest, ReplugRenumbersSlotsWhileFramesKeepTheirCardAndNumbers) {
    PlugIn(3, "0:unplug@2.5+1");
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};
    // The first search pauses 2000 ms, so these four frames are read before the card in slot 0
    // goes at 2500.
    ASSERT_EQ(GetZunData(1, values.data(), 96, info.data(), words.data(), bytes.data()), 1);
    EXPECT_EQ(info[3], 1);

    ClockTo(5000);
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE + 1> list{};
    ASSERT_EQ(FindZunDevice(list.data()), 3);
    // The first card came back at 3500 and is now listed last, which moves the other two down a
    // slot.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data())),
              "Vorlan (simulated),Simulated card 2\rVorlan (simulated),Simulated card 3\r"
              "Vorlan (simulated),Simulated card 1\r");
    // Slot 0 now holds the second card: its frames say so, and their
    // numbers are still its clock's.
    ASSERT_EQ(GetZunData(0, values.data(), 96, info.data(), words.data(), bytes.data()), 1);
    // This number comes from the card and not from the slot asked for: slot 0 gives 1 here, and
    // slot 2 gives 0 below.
    EXPECT_EQ(info[3], 1);
    // The last frame read was sent at this very millisecond, so the block holds no old reports
    // from a queue.
    EXPECT_EQ(static_cast<uint64_t>(words[0]), sim::NowMs());
    ASSERT_EQ(GetZunData(2, values.data(), 96, info.data(), words.data(), bytes.data()), 1);
    EXPECT_EQ(info[3], 0);
}

}  // namespace
}  // namespace vorlan::simcard
