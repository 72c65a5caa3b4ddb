// One card's reader on the library's own code over the simulated hidapi:
// what a failed read leaves in a block, and a card that is unplugged and
// comes back in another slot, followed by its serial number.
#include "card_reader.hpp"

#include <gtest/gtest.h>
#include <hidapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block.hpp"
#include "card_search.hpp"
#include "count_rule.hpp"
#include "device/slot_table.hpp"
#include "frame_builders.hpp"
#include "hid_sim.hpp"
#include "row_format.hpp"

namespace vorlan::cli {
namespace {

LibraryTable simulatedLibrary() {
    return {&::FindDevice,     &::FindZunDevice,        &::OpenZunDevice,
            &::CloseZunDevice, &::GetZunData,           &::ZunSencer,
            &::SetZunParam,    &::GetZunOnce,           &::SetZunOnce,
            &::hid_enumerate,  &::hid_free_enumeration, &::hid_get_serial_number_string};
}

sim::CardId addCard(const std::string& path, const std::wstring& serial) {
    sim::CardDescription description;
    description.path = path;
    description.serialNumber = serial;
    return sim::AddCard(description);
}

// A frame of kind 34 (24 values of 16 bits) unless told, whose first value
// is first and whose first tail word is its frame number.
test::Bytes numberedFrame(uint16_t number, uint16_t first, uint8_t kind = 34) {
    test::FrameFields fields;
    fields.kind = kind;
    fields.result = 1;
    fields.payload[0] = static_cast<uint8_t>(first >> 8);
    fields.payload[1] = static_cast<uint8_t>(first & 0xFF);
    fields.tailWord0 = number;
    return test::AcquisitionFrame(fields);
}

class CardReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        State() = ProcessState{};
    }
    void TearDown() override {
        EXPECT_TRUE(sim::Faults().empty());
        EXPECT_EQ(sim::LiveEnumerations(), 0) << "an enumeration list was not freed";
    }

    // Reads the card for the plan; every pause is recorded and takes no
    // time, and onPause runs at each.
    bool read(const CardIdentity& card, const CardReaderPlan& plan,
              const std::function<void()>& onPause = {}) {
        const CardReaderHooks hooks{
            [this, card] { return searchCard(library_, card); },
            [] { return sim::NowMs() * 1000; },
            [this, onPause](uint64_t micros) {
                pauses_.push_back(micros);
                if (onPause) {
                    onPause();
                }
            },
            [this](const ReaderMessage& message) {
                messages_.push_back(message);
                if (onMessage_) {
                    onMessage_(message);
                }
            },
            {},
        };
        const std::atomic<bool> stop{false};
        return readCard(library_, plan, hooks, stop);
    }

    LibraryTable library_ = simulatedLibrary();
    std::vector<ReaderMessage> messages_;
    std::vector<uint64_t> pauses_;
    std::function<void(const ReaderMessage&)> onMessage_;
};

// Frame, one failed read, frame: the library stores its failure mark 1
// over the 4096 the card sent at position 0, and the result (the frame's
// result byte) gives no sign of it. Every format flags that 1.
TEST_F(CardReaderTest, AFailedReadsMarkOverAValueIsFlaggedInEveryFormat) {
    const sim::CardId card = addCard("/dev/hidraw0", L"SN-1");
    sim::SendReport(card, numberedFrame(1, 4096));
    sim::SendReadError(card);
    sim::SendReport(card, numberedFrame(2, 5));
    ASSERT_TRUE(read({"SN-1", "/dev/hidraw0"}, {32, 1}));
    ASSERT_EQ(messages_.size(), 1U);
    const ReaderMessage& block = messages_[0];
    EXPECT_EQ(block.result, 1);
    ASSERT_EQ(block.values.size(), 48U);
    EXPECT_EQ(block.values[0], 1) << "the failure mark";
    EXPECT_EQ(block.values[24], 5);

    for (const Format format : {Format::kCsvWide, Format::kCsvLong, Format::kJsonLines}) {
        const RowFormatter formatter(format, valuesWritable(32));
        const std::string name = formatter.cardText("SN-1");
        Block row;
        row.cardText = name;
        row.values = block.values;
        RowBuffer out;
        formatter.append(row, out);
        const std::string_view text = out.view();
        const std::string_view flag = format == Format::kCsvWide   ? ",SN-1,,1\n"
                                      : format == Format::kCsvLong ? ",0,0.000000,1,2,SN-1,\n"
                                                                   : "\"mark_0\":1";
        EXPECT_NE(text.find(flag), std::string_view::npos) << text.substr(0, 200);
    }
}

// The library writes a block's frame fields only for a valid frame (the
// tail bytes also for a marker report) and leaves them as the block before
// left them otherwise. After a block of kind-38 frames, a block of three
// failed reads and one of a marker and rejected reports carry none of its
// fields, nor its kind 38, which would cut their positions to 32.
TEST_F(CardReaderTest, ABlockWithoutAFrameCarriesNothingOfTheBlockBefore) {
    const sim::CardId card = addCard("/dev/hidraw0", L"SN-1");
    for (uint16_t frame = 1; frame <= 3; ++frame) {
        sim::SendReport(card, numberedFrame(frame, 7, 38));
    }
    for (int failure = 0; failure < 3; ++failure) {
        sim::SendReadError(card);
    }
    constexpr uint8_t kMarkerByte = 0x5A;
    sim::SendReport(card, test::MarkerReport(kMarkerByte));
    for (int rejected = 1; rejected < 64; ++rejected) {
        sim::SendReport(card, test::Bytes(64, 0x11));
    }
    ASSERT_TRUE(read({"SN-1", "/dev/hidraw0"}, {64, 3}));
    ASSERT_EQ(messages_.size(), 3U);

    const ReaderMessage& good = messages_[0];
    EXPECT_EQ(good.info[4], 38);
    EXPECT_EQ(good.tailWords[0], 3);
    EXPECT_EQ(good.values.size(), 36U) << "kind 38's limit of 32, and the last frame's rest";
    const auto unwritten = [](const auto& fields) {
        return std::none_of(fields.begin(), fields.end(), isWritten);
    };
    const ReaderMessage& failed = messages_[1];
    EXPECT_EQ(failed.result, VORLAN_READ_FAILURES);
    EXPECT_TRUE(unwritten(failed.info) && unwritten(failed.tailWords) &&
                unwritten(failed.tailBytes));
    EXPECT_EQ(failed.values.size(), 64U) << "the count's fill limit";
    const ReaderMessage& frameless = messages_[2];
    EXPECT_EQ(frameless.result, -1);
    EXPECT_TRUE(unwritten(frameless.info) && unwritten(frameless.tailWords));
    EXPECT_EQ(frameless.tailBytes, (std::array<int32_t, 2>{kMarkerByte, 0}));
    EXPECT_EQ(frameless.values.size(), 64U);

    // As the rows show them: the fields empty, or null, in their columns.
    for (const Format format : {Format::kCsvWide, Format::kJsonLines}) {
        const RowFormatter formatter(format, valuesWritable(64));
        const std::string name = formatter.cardText("SN-1");
        std::string text;
        for (const ReaderMessage* message : {&failed, &frameless}) {
            Block row;
            row.cardText = name;
            row.result = message->result;
            row.info = message->info;
            row.tailWords = message->tailWords;
            row.tailBytes = message->tailBytes;
            row.values = message->values;
            RowBuffer out;
            formatter.append(row, out);
            text += out.view();
        }
        if (format == Format::kCsvWide) {
            EXPECT_NE(text.find("0,0,0.000000,255,,,,,,,,,,64,1,"), std::string::npos) << text;
            EXPECT_NE(text.find("0,0,0.000000,-1,,,,,,,,90,0,64,"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(R"("result":255,"info_result":null,"info_1":null,"info_2":null,)"
                                R"("info_3":null,"kind":null,"tail_word_0":null,)"
                                R"("tail_word_1":null,"tail_byte_0":null,"tail_byte_1":null,)"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(R"("result":-1,"info_result":null,)"), std::string::npos) << text;
            EXPECT_NE(text.find(R"("tail_word_1":null,"tail_byte_0":90,"tail_byte_1":0,)"),
                      std::string::npos)
                << text;
        }
    }
}

TEST_F(CardReaderTest, AReplugIntoAnotherSlotIsFollowedByTheSerialNumber) {
    const sim::CardId first = addCard("/dev/hidraw0", L"SN-A");
    const sim::CardId card = addCard("/dev/hidraw1", L"SN-B");
    const sim::CardId third = addCard("/dev/hidraw2", L"SN-C");
    for (uint16_t frame = 1; frame <= 2; ++frame) {
        sim::SendReport(card, numberedFrame(frame, 100 + frame));
    }
    // After the first block the card is pulled; it comes back, while the
    // reader waits, as a new device listed after the others: slot 2.
    std::optional<sim::CardId> back;
    onMessage_ = [&](const ReaderMessage& message) {
        if (message.event == ReaderEvent::kBlock && messages_.size() == 1) {
            sim::Unplug(card);
        }
    };
    const auto replug = [&] {
        if (!back && pauses_.size() == 2) {
            back = addCard("/dev/hidraw7", L"SN-B");
            for (uint16_t frame = 3; frame <= 4; ++frame) {
                sim::SendReport(*back, numberedFrame(frame, 100 + frame));
            }
        }
    };
    ASSERT_TRUE(read({"SN-B", "/dev/hidraw1"}, {32, 3}, replug));

    std::string events;
    for (const ReaderMessage& message : messages_) {
        switch (message.event) {
            case ReaderEvent::kBlock:
                events += "block@" + std::to_string(message.slot) + "(" +
                          (message.result == VORLAN_READ_FAILURES && onlyFailedReads(message)
                               ? std::string("failed")
                               : std::to_string(message.values[0]) + "," +
                                     std::to_string(message.values[24])) +
                          ") ";
                break;
            case ReaderEvent::kLost:
                events += "lost ";
                break;
            case ReaderEvent::kBack:
                events += "back@" + std::to_string(message.slot) + " ";
                break;
        }
    }
    // The third read failure ends a block of failed reads; the reopen by
    // the old path fails; the search, once a second, finds the card under
    // its serial number in slot 2, and every frame follows once, in order.
    EXPECT_EQ(events, "block@1(101,102) block@1(failed) lost back@2 block@2(103,104) ");
    EXPECT_EQ(pauses_, (std::vector<uint64_t>{kRetryMicros, kRetryMicros}));
    EXPECT_EQ(sim::TotalOpens(first) + sim::TotalOpens(third), 0)
        << "another card's device was opened";
}

TEST_F(CardReaderTest, ACardNotThereAtTheStartEndsTheReaderAtOnce) {
    addCard("/dev/hidraw0", L"SN-A");
    EXPECT_FALSE(read({"SN-Z", "/dev/hidraw9"}, {32, 3}));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(CardReaderTest, ACardWithoutSerialNumberIsKnownByItsPath) {
    sim::CardDescription description;
    description.path = "/dev/hidraw4";
    const sim::CardId card = sim::AddCard(description);
    sim::SendReport(card, numberedFrame(1, 7));
    sim::SendReport(card, numberedFrame(2, 8));
    ASSERT_TRUE(read({"", "/dev/hidraw4"}, {32, 1}));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].values[0], 7);
}

TEST_F(CardReaderTest, ACardWhoseReadsAllFailIsTriedOnceASecond) {
    const sim::CardId card = addCard("/dev/hidraw0", L"SN-A");
    sim::SetReadsFail(card, true);
    ASSERT_TRUE(read({"SN-A", "/dev/hidraw0"}, {32, 3}));
    ASSERT_EQ(messages_.size(), 3U);
    for (const ReaderMessage& message : messages_) {
        EXPECT_TRUE(onlyFailedReads(message));
    }
    EXPECT_EQ(pauses_, (std::vector<uint64_t>(3, kRetryMicros)));
}

}  // namespace
}  // namespace vorlan::cli
