// Acquisition from card to row: a card's reader against a scripted library
// (what each GetZunData call writes is given), its messages carried to the
// tool's loop, and the rows, which must show exactly what the calls wrote,
// in order, with the positions no value was written to visible as such.
// The tool's loop is also given scripted readers: several at once, cards
// that go and come back, readers that fail, stops and failed writes.
#include "acquisition.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "card_reader.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "reader_messages.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {
namespace {

// What one fake GetZunData call does. The run {3, 20, 2} writes 20 at position 3 and 21 at
// position 4; a position that no run covers is left as the reader handed it over, which is how a
// test makes a hole.
struct ScriptedCall {
    // Runs of consecutive values: (first position, first value, length).
    std::vector<std::array<int32_t, 3>> runs;
    // Goes out twice: as the call's return value and in info[0]. The kind goes to info[4].
    int32_t result = 1;
    int32_t kind = 34;
};

// The calls are the input, and the vectors below them are the record a test checks afterwards. A
// new script needs the whole struct reset: a leftover next would start in the middle of the calls,
// and leftover counts would fail the comparison.
struct Script {
    std::vector<ScriptedCall> calls;
    std::size_t next = 0;
    std::vector<uint32_t> counts;  // the count of each call
    std::vector<uint16_t> slots;   // the slot of each call
    std::vector<uint16_t> opened;  // the slots opened
    bool unmarkedOnEntry = false;  // some element was not VORLAN_VALUE_UNWRITTEN
};
// Plain function pointers carry no state of their own, so script and record are global. One reader
// at a time may use them, since nothing here locks.
Script g_script;  // NOLINT: the library's functions are plain pointers

int32_t fakeOpen(uint16_t slot) {
    g_script.opened.push_back(slot);
    return slot;
}

// Works in a fixed order: look at the buffer as the reader left it, record the arguments, then
// write the scripted runs. Looking after the runs were written would take the fake's own values
// for unmarked elements.
int32_t fakeGetZunData(uint16_t slot, int32_t* values, uint32_t count, int32_t* info,
                       int32_t* tailWords, int32_t* /*tailBytes*/) {
    // Goes over all the elements the library may write, which can be more than count: one case
    // below asks for 4 positions and has 6 values written.
    for (std::size_t i = 0; i < valuesWritable(count); ++i) {
        // Collected with |=, so one unmarked element in an early call still shows after later
        // calls that were marked properly.
        g_script.unmarkedOnEntry |= values[i] != VORLAN_VALUE_UNWRITTEN;
    }
    g_script.counts.push_back(count);
    g_script.slots.push_back(slot);
    // at() throws when the reader makes more calls than were scripted, instead of reading past the
    // vector.
    const ScriptedCall& call = g_script.calls.at(g_script.next++);
    for (const auto& [first, value, length] : call.runs) {
        for (int32_t j = 0; j < length; ++j) {
            values[first + j] = value + j;
        }
    }
    info[0] = call.result;
    info[4] = call.kind;
    // next has already moved on, so the first call reports 1, the second 2.
    tailWords[0] = static_cast<int32_t>(g_script.next);
    return call.result;
}

// Fills the two entries the scripted reader goes through; the others keep the defaults of
// LibraryTable.
LibraryTable fakeLibrary() {
    LibraryTable table;
    table.openZunDevice = fakeOpen;
    table.getZunData = fakeGetZunData;
    return table;
}

// A reader as the tool sees it: the bytes it sends, handed over in pieces
// of a few bytes (so that messages arrive split), then, when holdOpen, its
// pipe stays open until the tool asks it to stop.
class ScriptedChannel : public ReaderChannel {
  public:
    // afterStop plays the block in progress: bytes that come out once a stop was asked for.
    // exitCode is what wait() reports unless the channel was terminated.
    ScriptedChannel(std::vector<std::byte> bytes, bool holdOpen, int exitCode = 0,
                    std::vector<std::byte> afterStop = {})
        : bytes_(std::move(bytes)),
          afterStop_(std::move(afterStop)),
          holdOpen_(holdOpen),
          exitCode_(exitCode) {}

    // Has three answers: a positive count for bytes handed over, 0 for a pipe that is open with
    // nothing to read yet, and nullopt for a pipe that has ended.
    std::optional<std::size_t> readReady(std::span<std::byte> into) override {
        const std::lock_guard lock(mutex_);
        // Comes before the bytes, so whatever a terminated reader had not yet handed over is lost.
        if (terminated_) {
            return std::nullopt;
        }
        if (at_ == bytes_.size()) {
            // A held pipe ends through a stop, and a deaf one not even then: it goes on answering
            // 0 until terminate().
            if (holdOpen_ && (!stopAsked_ || deafToStop_)) {
                return 0;
            }
            // Added once, then cleared. The next time the end is reached nothing is left to add,
            // and the pipe ends.
            if (stopAsked_ && !afterStop_.empty()) {
                bytes_.insert(bytes_.end(), afterStop_.begin(), afterStop_.end());
                afterStop_.clear();
            }
            if (at_ == bytes_.size()) {
                return std::nullopt;
            }
        }
        // At most 7 bytes a call: 20 bytes go out as 7, 7 and 6. The receiving side has to put
        // messages together from pieces and cannot count on one read being one message.
        const std::size_t n = std::min({into.size(), bytes_.size() - at_, std::size_t{7}});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
        at_ += n;
        return n;
    }
    // A reader inside a block that does not end, as on a silent card: it
    // takes no notice of a stop, only ending it ends its pipe.
    void deafToStop() {
        // The tests call this before the run starts, so that no stop can come first and end the
        // pipe.
        const std::lock_guard lock(mutex_);
        deafToStop_ = true;
    }
    void requestStop() override {
        const std::lock_guard lock(mutex_);
        // Sets a flag and returns without waiting; the effect shows at the next readReady.
        stopAsked_ = true;
    }
    void terminate() override {
        const std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    int wait() override {
        const std::lock_guard lock(mutex_);
        // A terminated reader reports 137 whatever exit code it was given, so a test can tell that
        // the run does not take over the code of a reader it ended itself.
        return terminated_ ? 137 : exitCode_;
    }

    [[nodiscard]] bool stopAsked() const {
        const std::lock_guard lock(mutex_);
        return stopAsked_;
    }
    [[nodiscard]] bool terminated() const {
        const std::lock_guard lock(mutex_);
        return terminated_;
    }

  private:
    // Guards the fields below. Mutable, because the const accessors lock it too.
    mutable std::mutex mutex_;
    std::vector<std::byte> bytes_;
    std::vector<std::byte> afterStop_;
    // An index and not an iterator: the insert in readReady may move the buffer, after which an
    // iterator would point nowhere.
    std::size_t at_ = 0;
    bool holdOpen_;
    bool deafToStop_ = false;
    int exitCode_;
    bool stopAsked_ = false;
    bool terminated_ = false;
};

// A block as a reader would send it. The event is left at its default, and the result is put in
// message.result and in info[0], as the fake library does. The tests give as many values as their
// plan has positions, except where a large block is wanted.
ReaderMessage blockMessage(unsigned slot, uint64_t at, std::vector<int32_t> values,
                           int32_t result = 1, int32_t frame = 0) {
    ReaderMessage message;
    message.slot = slot;
    message.atMicros = at;
    message.result = result;
    message.info = {result, 8, 3, 0, 34};
    message.tailWords = {frame, 1000};
    message.values = std::move(values);
    return message;
}

// Carries no values and no result, just what happened, in which slot and when.
ReaderMessage eventMessage(ReaderEvent event, unsigned slot, uint64_t at) {
    ReaderMessage message;
    message.event = event;
    message.slot = slot;
    message.atMicros = at;
    return message;
}

// encodeMessage adds to the end of the buffer, so the messages lie one after another in the order
// given, with nothing between them that the tool could rely on.
std::vector<std::byte> bytesOf(const std::vector<ReaderMessage>& messages) {
    std::vector<std::byte> bytes;
    for (const ReaderMessage& message : messages) {
        encodeMessage(message, bytes);
    }
    return bytes;
}

// A card's reader that sends a block (first value 10) at `t`, loses the
// card 0.5 s later, has it back in `backSlot` `backAfter` µs after `t`, and
// sends one more block (first value 11) 0.1 s after that.
std::unique_ptr<ScriptedChannel> goneAndBack(unsigned slot, unsigned backSlot, uint64_t t,
                                             uint64_t backAfter) {
    // With t at 5 s and backAfter 3 s: block at 5.0, lost at 5.5, back at 8.0, next block at 8.1.
    // backAfter has to be more than the half second, or the card would be back before it was lost.
    // The pipe then ends by itself, as holdOpen is false.
    return std::make_unique<ScriptedChannel>(
        bytesOf({blockMessage(slot, t, {10, 1, 2, 3}),
                 eventMessage(ReaderEvent::kLost, slot, t + 500'000),
                 eventMessage(ReaderEvent::kBack, backSlot, t + backAfter),
                 blockMessage(backSlot, t + backAfter + 100'000, {11, 1, 2, 3})}),
        false);
}

class Acquisition : public ::testing::Test {
  protected:
    // The script is global and would otherwise carry over from the test before. The process id
    // keeps test processes that run side by side from writing to one file.
    void SetUp() override {
        g_script = {};
        path_ = std::filesystem::temp_directory_path() /
                ("vorlan-cli-acq-" + std::to_string(getpid()) + ".csv");
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // What a reader of the scripted library sends for the plan: the reader
    // runs here, in this thread, to its end.
    static std::vector<std::byte> readScripted(unsigned slot, uint32_t count, uint64_t blocks) {
        // Real reader code, with the hooks standing in for the world around it. All bytes are
        // there before the tool's loop sees the first one, so these cases do not depend on timing.
        std::vector<std::byte> bytes;
        uint64_t now = 1'000'000;
        // Filled by position, so the order must follow the members of CardReaderHooks. The clock
        // moves on 1000 µs each time it is asked, which keeps times rising without real waiting,
        // and the sleep does nothing.
        const CardReaderHooks hooks{
            [slot] { return std::optional<unsigned>(slot); },
            [&now] { return now += 1000; },
            [](uint64_t /*micros*/) {},
            [&bytes](const ReaderMessage& message) { encodeMessage(message, bytes); },
            {},
        };
        // Stays false: the number of blocks ends the reader.
        const std::atomic<bool> stop{false};
        EXPECT_TRUE(readCard(fakeLibrary(), {count, blocks}, hooks, stop));
        return bytes;
    }

    // Runs the plan with these readers to its end and returns the rows.
    std::string run(std::vector<CardChannel>& cards, const AcquisitionPlan& plan,
                    Format format = Format::kCsvLong, const std::atomic<bool>* stop = nullptr) {
        // Local on purpose: when acquire throws, Output is destroyed on the way out, and a test
        // that caught the error can then read the rows with contents().
        Output output(path_.string());
        const std::atomic<bool> never{false};
        AcquisitionStatus status;
        AcquisitionPlan quiet = plan;
        quiet.quiet = true;  // the scripted times are no real ones: no notes
        // Set when acquire returns. After a throw it keeps its former value, so the tests that
        // expect an error do not look at it.
        end_ = acquire(cards, quiet, format, output, stop != nullptr ? *stop : never, status);
        output.finish();
        return contents();
    }
    // A file that cannot be opened reads as an empty string, which then fails on the header check
    // in longRows.
    [[nodiscard]] std::string contents() const {
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The device path is made up from the slot, so slot 3 gives /dev/hidraw3. The channel moves
    // into the returned card, which owns it from then on; tests that look at it later keep a plain
    // pointer or reference.
    static CardChannel card(const std::string& name, unsigned slot,
                            std::unique_ptr<ReaderChannel> channel) {
        return {{name, "/dev/hidraw" + std::to_string(slot)}, slot, std::move(channel)};
    }

    std::filesystem::path path_;
    AcquisitionEnd end_ = AcquisitionEnd::kDone;
};

// "position:value" for each row of csv-long, "position:-" for a hole; one
// block per line.
std::string positionsOf(const std::string& csvLong) {
    // Reads fields 0 (block), 2 (position), 4 (value) and 5 (has_value). A row for position 2 with
    // has_value 0 becomes "2:-". A new line starts when the block number differs from the row
    // before, so this suits the rows of one card; with two cards mixed, lines would break at the
    // wrong places.
    std::istringstream rows(csvLong);
    std::string row;
    std::getline(rows, row);  // header
    std::string out;
    std::string block;
    while (std::getline(rows, row)) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(cell);
        }
        fields.resize(8);  // getline drops the last empty cells
        // The first row must not start a new line; block is still empty then.
        if (fields[0] != block && !block.empty()) {
            out += "\n";
        }
        block = fields[0];
        // has_value 2: a 1 that may be the library's failure mark.
        out += (out.empty() || out.back() == '\n' ? "" : " ") + fields[2] + ":" +
               (fields[5] == "1"   ? fields[4]
                : fields[5] == "2" ? fields[4] + "?"
                                   : "-");
    }
    return out;
}

TEST_F(Acquisition, EveryWrittenValueOnceInOrderAndEveryHoleShown) {
    struct Case {
        const char* what;
        uint32_t count;
        std::vector<ScriptedCall> calls;
        std::string expected;
    };
    // In the fourth case the first block leaves 7, 8, 9, 10 at positions 0 to 3 and the second
    // writes position 1 alone. Were the buffer not marked again between the calls, 7, 9 and 10
    // would show up in the second block as values. In the kind-38 case 36 values are written for a
    // count of 96, and the rows end at position 35 with no holes after it.
    const Case cases[] = {
        {"a marker report between two frames: position 2 holds no value",
         4,
         {{{{0, 10, 2}, {3, 20, 2}}}},
         "0:10 1:11 2:- 3:20 4:21"},
        {"the last frame writes past the fill limit: those values are kept",
         4,
         {{{{0, 100, 6}}}, {{{0, 200, 6}}}},
         "0:100 1:101 2:102 3:103 4:104 5:105\n0:200 1:201 2:202 3:203 4:204 5:205"},
        {"waits that ran out at the end of the block (a 1 at position 0 may be the failure mark)",
         32,
         {{{{0, 1, 3}}}},
         "0:1? 1:2 2:3 3:- 4:- 5:- 6:- 7:- 8:- 9:- 10:- 11:- 12:- 13:- 14:- 15:- 16:- 17:- 18:- "
         "19:- 20:- 21:- 22:- 23:- 24:- 25:- 26:- 27:- 28:- 29:- 30:- 31:-"},
        {"a block that writes less than the one before shows none of the old values",
         4,
         {{{{0, 7, 4}}}, {{{1, 9, 1}}}},
         "0:7 1:8 2:9 3:10\n0:- 1:9 2:- 3:-"},
        {"a kind-38 frame sets the fill limit to 32 whatever the count",
         96,
         {{{{0, 1, 36}}, 1, 38}},
         "0:1? 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 12:13 13:14 14:15 15:16 16:17 "
         "17:18 18:19 19:20 20:21 21:22 22:23 23:24 24:25 25:26 26:27 27:28 28:29 29:30 30:31 "
         "31:32 32:33 33:34 34:35 35:36"},
        {"a value of 0 is a value", 4, {{{{0, 0, 1}, {2, 0, 2}}}}, "0:0 1:- 2:0 3:1"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each case clears the script and the record
        // itself.
        g_script = {};
        g_script.calls = c.calls;
        const AcquisitionPlan plan{{0}, c.count, c.calls.size(), std::nullopt};
        std::vector<CardChannel> cards;
        cards.push_back(card(
            "A1", 0,
            std::make_unique<ScriptedChannel>(readScripted(0, c.count, c.calls.size()), false)));
        // The reader has already run while the card was built, so this checks its bytes after the
        // way through the tool's loop and out into the file.
        EXPECT_EQ(positionsOf(run(cards, plan)), c.expected) << c.what;
        EXPECT_FALSE(g_script.unmarkedOnEntry) << c.what << ": values not marked before a call";
        // One entry for each call, all equal to the plan's count: two calls with a count of 4 must
        // leave {4, 4}. This also shows that the reader made no call too few.
        EXPECT_EQ(g_script.counts, std::vector<uint32_t>(c.calls.size(), c.count)) << c.what;
    }
}

// The rows of csv-long, each split at its commas.
std::vector<std::vector<std::string>> longRows(const std::string& csv) {
    // Checks the header first, since the tests pick columns by number: a column moved in the
    // output fails here with a clear message instead of as odd values later.
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "block,slot,position,elapsed_s,value,has_value,card,gap_s");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(cell);
        }
        // Makes row[7] readable in block rows too, whose gap length is empty and gets lost in the
        // split.
        fields.resize(8);
        rows.push_back(fields);
    }
    return rows;
}

// "block:value ..." of one card's rows at position 0, gaps as "gap".
std::string firstValuesOf(const std::vector<std::vector<std::string>>& rows,
                          const std::string& card) {
    // A gap row has block 0 and an empty position, so both "0" and an empty position are let
    // through. A block of value 10, a gap and a block of value 11 read as "1:10 gap 2:11".
    std::string out;
    for (const auto& row : rows) {
        if (row[6] != card || (row[2] != "0" && !row[2].empty())) {
            continue;
        }
        out += (out.empty() ? "" : " ") + (row[0] == "0" ? "gap" : row[0] + ":" + row[4]);
    }
    return out;
}

// The blocks of the two cards lie 5 µs apart in turn, and the values start at 100 and 200, so a
// block given to the wrong card shows at once. The first card has slot 2 and the second slot 0:
// code that mixes up a card's index and its slot fails.
TEST_F(Acquisition, EveryCardsBlocksInOrderUnderItsOwnName) {
    std::vector<CardChannel> cards;
    std::vector<ReaderMessage> a;
    std::vector<ReaderMessage> b;
    for (int32_t i = 0; i < 40; ++i) {
        a.push_back(blockMessage(2, 1000 + 10 * static_cast<uint64_t>(i), {100 + i, 1, 2, 3}));
        b.push_back(blockMessage(0, 1005 + 10 * static_cast<uint64_t>(i), {200 + i, 1, 2, 3}));
    }
    cards.push_back(card("SN-A", 2, std::make_unique<ScriptedChannel>(bytesOf(a), false)));
    cards.push_back(card("SN-B", 0, std::make_unique<ScriptedChannel>(bytesOf(b), false)));
    // No block limit and no duration: the run ends because both pipes end.
    const auto rows = longRows(run(cards, {{2, 0}, 4, std::nullopt, std::nullopt}));
    std::string expectedA;
    std::string expectedB;
    // Each card counts its own blocks from 1, so both expect 1 to 40 and not one count shared
    // between them.
    for (int i = 0; i < 40; ++i) {
        const std::string space = i == 0 ? "" : " ";
        expectedA += space + std::to_string(i + 1) + ":" + std::to_string(100 + i);
        expectedB += space + std::to_string(i + 1) + ":" + std::to_string(200 + i);
    }
    EXPECT_EQ(firstValuesOf(rows, "SN-A"), expectedA);
    EXPECT_EQ(firstValuesOf(rows, "SN-B"), expectedB);
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], row[6] == "SN-A" ? "2" : "0") << "a row under another card's slot";
    }
}

TEST_F(Acquisition, ElapsedTimesCountFromTheEarliestBlockOfAnyCard) {
    // The second card's reader had its first block 1 ms before the first
    // card's; the tool takes both readers' blocks in the same round.
    std::vector<CardChannel> cards;
    cards.push_back(card(
        "SN-A", 0,
        std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(0, 2000, {1, 0, 0, 0}), blockMessage(0, 4000, {2, 0, 0, 0})}),
            false)));
    cards.push_back(card(
        "SN-B", 1,
        std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(1, 1000, {3, 0, 0, 0}), blockMessage(1, 3000, {4, 0, 0, 0})}),
            false)));
    // The earliest block is SN-B's at 1000 µs and becomes 0. The others, at 2000, 3000 and 4000,
    // become 0.001, 0.002 and 0.003. The order checked is that of the times, although SN-A stands
    // first in the list.
    const auto rows = longRows(run(cards, {{0, 1}, 4, std::nullopt, std::nullopt}));
    std::string seen;
    for (const auto& row : rows) {
        // One row of each block is enough, as position 0 stands for the block.
        if (row[2] == "0") {
            seen += (seen.empty() ? "" : " ") + row[6] + "@" + row[3];
        }
    }
    EXPECT_EQ(seen, "SN-B@0.000000 SN-A@0.001000 SN-B@0.002000 SN-A@0.003000");
}

TEST_F(Acquisition, AGoneCardIsAGapRowOfItsLengthAndCostsTheOthersNothing) {
    const uint64_t t = 5'000'000;
    std::vector<CardChannel> cards;
    // Card A goes after its first block and comes back 3 s later in slot 3
    // (the slots renumbered).
    cards.push_back(card("SN-A", 1, goneAndBack(1, 3, t, 3'000'000)));
    // Thirty blocks 0.1 s apart, from t to t + 2.9 s, which fill the 3 s that card A is away.
    std::vector<ReaderMessage> b;
    b.reserve(30);
    for (int32_t i = 0; i < 30; ++i) {
        b.push_back(blockMessage(0, t + 100'000 * static_cast<uint64_t>(i), {i, 1, 2, 3}));
    }
    cards.push_back(card("SN-B", 0, std::make_unique<ScriptedChannel>(bytesOf(b), false)));
    // Card C goes and is still gone at the end.
    cards.push_back(card("SN-C", 2,
                         std::make_unique<ScriptedChannel>(
                             bytesOf({blockMessage(2, t, {7, 1, 2, 3}),
                                      eventMessage(ReaderEvent::kLost, 2, steadyMicros())}),
                             false)));
    const auto rows = longRows(run(cards, {{1, 0, 2}, 4, std::nullopt, std::nullopt}));

    EXPECT_EQ(firstValuesOf(rows, "SN-A"), "1:10 gap 2:11");
    EXPECT_EQ(firstValuesOf(rows, "SN-C"), "1:7 gap");
    // Each block has four positions and so four rows; a block lost while another card was gone
    // would make the number smaller.
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[6] == "SN-B"; }),
        30 * 4);
    for (const auto& row : rows) {
        if (row[0] != "0") {
            EXPECT_EQ(row[7], "") << "a block row with a gap length";
            continue;
        }
        // block 0, no position, no value, has_value 0, the length.
        EXPECT_EQ(row[2], "");
        EXPECT_EQ(row[4], "");
        EXPECT_EQ(row[5], "0");
        // Card A's last block was at t and its return at t + 3 s. Counted from the loss message at
        // t + 0.5 s it would be 2.5. Card C never returns, so its gap runs to the end of the run,
        // whose real time is not known beforehand; it is checked for having a length at all.
        if (row[6] == "SN-A") {
            EXPECT_EQ(row[1], "1") << "the gap stands under the slot the card left";
            EXPECT_EQ(row[7], "3.000000") << "from its last block to its reopen";
        } else {
            EXPECT_EQ(row[6], "SN-C");
            EXPECT_FALSE(row[7].empty());
        }
    }
    const auto back = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row[6] == "SN-A" && row[0] == "2";
    });
    // Has to stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(back, rows.end());
    EXPECT_EQ((*back)[1], "3") << "the card read on from its new slot";
}

TEST_F(Acquisition, AStopAsksEveryReaderAndKeepsTheirBlocksInProgress) {
    std::vector<CardChannel> cards;
    // Plain pointers into channels that the cards own. They stay usable after the run because
    // cards lives to the end of the test and the run must leave its channels in place.
    std::vector<ScriptedChannel*> channels;
    for (unsigned slot = 0; slot < 3; ++slot) {
        const int32_t first = static_cast<int32_t>(slot) * 100;
        auto channel = std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(slot, 1000, {first, 1, 2, 3})}), true, 0,
            bytesOf({blockMessage(slot, 2000, {first + 1, 1, 2, 3})}));
        channels.push_back(channel.get());
        cards.push_back(card("SN-" + std::to_string(slot), slot, std::move(channel)));
    }
    // Set before the run begins, the hardest moment for it: the first blocks are not yet read, and
    // still both they and the ones sent after the stop have to come out as rows.
    const std::atomic<bool> stop{true};
    const auto rows = longRows(run(cards, {{0, 1, 2}, 4, std::nullopt, std::nullopt, false, true},
                                   Format::kCsvLong, &stop));
    EXPECT_EQ(end_, AcquisitionEnd::kStopped);
    for (unsigned slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(channels[slot]->stopAsked());
        // The readers ended on the request alone; a terminated one would have lost its second
        // block.
        EXPECT_FALSE(channels[slot]->terminated());
        const int32_t first = static_cast<int32_t>(slot) * 100;
        EXPECT_EQ(firstValuesOf(rows, "SN-" + std::to_string(slot)),
                  "1:" + std::to_string(first) + " 2:" + std::to_string(first + 1));
    }
}

TEST_F(Acquisition, TheDurationEndsEveryReaderAfterItsBlockInProgress) {
    std::vector<CardChannel> cards;
    // Real time, as the run is ended by a real duration of 0.01 s. The pipes are held open, so
    // nothing else ends it. The second block is stamped 30 ms after now, past those 10 ms, and has
    // to be kept all the same.
    const uint64_t now = steadyMicros();
    for (unsigned slot = 0; slot < 2; ++slot) {
        cards.push_back(card("SN-" + std::to_string(slot), slot,
                             std::make_unique<ScriptedChannel>(
                                 bytesOf({blockMessage(slot, now, {1, 1, 2, 3})}), true, 0,
                                 bytesOf({blockMessage(slot, now + 30'000, {2, 1, 2, 3})}))));
    }
    const auto rows = longRows(run(cards, {{0, 1}, 4, std::nullopt, 0.01}));
    EXPECT_EQ(end_, AcquisitionEnd::kDone);
    EXPECT_EQ(firstValuesOf(rows, "SN-0"), "1:1 2:2");
    EXPECT_EQ(firstValuesOf(rows, "SN-1"), "1:1 2:2");
}

TEST_F(Acquisition, AReaderStuckInItsBlockIsEndedAndItsCardGetsAGapRow) {
    std::vector<CardChannel> cards;
    const uint64_t now = steadyMicros();
    auto healthy =
        std::make_unique<ScriptedChannel>(bytesOf({blockMessage(0, now, {1, 1, 2, 3})}), true, 0,
                                          bytesOf({blockMessage(0, now + 10'000, {2, 1, 2, 3})}));
    // Has no bytes for after a stop: this reader will never finish the block it is in.
    auto silent =
        std::make_unique<ScriptedChannel>(bytesOf({blockMessage(1, now, {1, 1, 2, 3})}), true, 0);
    // Taken before the move into the card; the object itself stays where it is, so the reference
    // holds.
    ScriptedChannel& stuck = *silent;
    stuck.deafToStop();
    cards.push_back(card("SN-0", 0, std::move(healthy)));
    cards.push_back(card("SN-1", 1, std::move(silent)));
    AcquisitionPlan plan{{0, 1}, 4, std::nullopt, 0.01};
    // Keeps the wait for the stuck reader short, at 50 ms, so that the test ends quickly.
    plan.leastEndWaitMicros = 50'000;
    const auto rows = longRows(run(cards, plan));
    EXPECT_EQ(end_, AcquisitionEnd::kDone);  // the stuck reader's exit code is not the run's
    EXPECT_TRUE(stuck.terminated());
    // The healthy reader's last block is still taken while the other one is being waited for.
    EXPECT_EQ(firstValuesOf(rows, "SN-0"), "1:1 2:2");
    EXPECT_EQ(firstValuesOf(rows, "SN-1"), "1:1 gap") << "its silence to the end of the run";
}

TEST_F(Acquisition, TheTimeACardWasGoneDoesNotLengthenTheWaitAtTheEnd) {
    // Card A was gone for 20 s; card B is stuck in its block at the end.
    // The end waits for B as long as for the longest block, not for the
    // time A was gone (twice that would be 40 s).
    const uint64_t t = 5'000'000;
    std::vector<CardChannel> cards;
    // The 20 s exist in the scripted times alone; the bytes themselves arrive at once.
    cards.push_back(card("SN-A", 0, goneAndBack(0, 0, t, 20'000'000)));
    auto silent =
        std::make_unique<ScriptedChannel>(bytesOf({blockMessage(1, t, {1, 1, 2, 3})}), true, 0);
    ScriptedChannel& stuck = *silent;
    stuck.deafToStop();
    cards.push_back(card("SN-B", 1, std::move(silent)));
    AcquisitionPlan plan{{0, 1}, 4, std::nullopt, 0.01};
    plan.leastEndWaitMicros = 50'000;
    const auto began = std::chrono::steady_clock::now();
    const auto rows = longRows(run(cards, plan));
    // 10 s lies far above the 50 ms asked for and far below the 40 s of a wrong estimate, so a
    // slow machine does not fail the test and the mistake cannot pass it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_TRUE(stuck.terminated());
    EXPECT_EQ(firstValuesOf(rows, "SN-A"), "1:10 gap 2:11");
}

TEST_F(Acquisition, NoMoreBlocksOfACardThanAsked) {
    std::vector<ReaderMessage> blocks;
    blocks.reserve(5);
    for (int32_t i = 0; i < 5; ++i) {
        // Five blocks, while the plan asks for three. The limit has to hold in the tool's loop as
        // well, whatever a reader sends.
        blocks.push_back(blockMessage(0, 1000, {i, 1, 2, 3}));
    }
    std::vector<CardChannel> cards;
    cards.push_back(card("SN", 0, std::make_unique<ScriptedChannel>(bytesOf(blocks), false)));
    EXPECT_EQ(firstValuesOf(longRows(run(cards, {{0}, 4, 3, std::nullopt})), "SN"), "1:0 2:1 3:2");
}

TEST_F(Acquisition, AFailedReaderEndsTheRunWithItsCodeAfterEveryOtherRow) {
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
        int exitCode;
        ExitCode expected;
        const char* says;
    };
    std::vector<std::byte> garbage = bytesOf({blockMessage(0, 1000, {5, 1, 2, 3})});
    // A whole block comes first and the bytes that make no message after it. The exit code of this
    // case is 0, so the bytes alone must make the run fail.
    garbage.insert(garbage.end(), 64, std::byte{0xEE});
    // The first case keeps the reader's own exit code, and the other two turn into kExitCardError:
    // 139 is not handed on as the run's code.
    const Case cases[] = {
        {"a reader that could not open its card",
         {},
         kExitNoCard,
         kExitNoCard,
         "slot 0: no card could be opened"},
        {"a reader that crashed", bytesOf({blockMessage(0, 1000, {5, 1, 2, 3})}), 139,
         kExitCardError, "card SN-BAD (slot 0)"},
        {"a reader that sent what is no message", garbage, 0, kExitCardError,
         "card SN-BAD (slot 0)"},
    };
    for (const Case& c : cases) {
        std::vector<ReaderMessage> healthy;
        healthy.reserve(20);
        for (int32_t i = 0; i < 20; ++i) {
            healthy.push_back(blockMessage(1, 1000, {i, 1, 2, 3}));
        }
        std::vector<CardChannel> cards;
        cards.push_back(
            card("SN-BAD", 0, std::make_unique<ScriptedChannel>(c.bytes, false, c.exitCode)));
        cards.push_back(
            card("SN-OK", 1, std::make_unique<ScriptedChannel>(bytesOf(healthy), false)));
        try {
            run(cards, {{0, 1}, 4, std::nullopt, std::nullopt});
            // Reached when run returns normally. It records the failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << ": taken as a success";
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), c.expected) << c.what;
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // Read after the error was caught: the healthy card's 20 blocks of 4 rows must be in the
        // file although the run failed.
        const auto rows = longRows(contents());
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [](const auto& row) { return row[6] == "SN-OK"; }),
                  20 * 4)
            << c.what;
    }
}

TEST_F(Acquisition, AReaderThatDiesIsStartedAgainAfterAGapRowAndItsCardReadsOn) {
    const uint64_t t = steadyMicros();
    std::vector<CardChannel> cards;
    // Killed after its first block: its pipe ends, its exit code says so.
    cards.push_back(card("SN-A", 0,
                         std::make_unique<ScriptedChannel>(
                             bytesOf({blockMessage(0, t + 10'000, {10, 1, 2, 3})}), false, 137)));
    std::vector<ReaderMessage> b;
    b.reserve(10);
    for (int32_t i = 0; i < 10; ++i) {
        b.push_back(blockMessage(1, t + 10'000 * static_cast<uint64_t>(i + 1), {i, 1, 2, 3}));
    }
    cards.push_back(card("SN-B", 1, std::make_unique<ScriptedChannel>(bytesOf(b), true)));
    // Collects the index of each card whose reader is started anew, so that both the number of
    // restarts and the card are checked.
    std::vector<std::size_t> restarted;
    AcquisitionPlan plan{{0, 1}, 4, std::nullopt, 0.6};
    plan.firstRestartMicros = 100'000;
    // Called by the run with the card's place in cards. The new blocks are stamped with the time
    // of the restart, so they lie after the gap, and the new pipe is held open so that no second
    // restart follows.
    plan.restartReader = [&](std::size_t index) -> std::unique_ptr<ReaderChannel> {
        restarted.push_back(index);
        const uint64_t now = steadyMicros();
        return std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(0, now + 1000, {11, 1, 2, 3}),
                     blockMessage(0, now + 2000, {12, 1, 2, 3})}),
            true);
    };
    const auto rows = longRows(run(cards, plan));
    EXPECT_EQ(restarted, std::vector<std::size_t>{0});
    // The count goes on after the gap: the new reader's blocks are 2 and 3, not 1 and 2 again.
    EXPECT_EQ(firstValuesOf(rows, "SN-A"), "1:10 gap 2:11 3:12");
    const auto gap = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row[6] == "SN-A" && row[0] == "0";
    });
    ASSERT_NE(gap, rows.end());
    // The last block is stamped t + 10 ms, and the restart comes 100 ms or more after the reader's
    // end, which is seen no earlier than t. That leaves at least 100 - 10 = 90 ms.
    EXPECT_GE(std::stod((*gap)[7]), 0.09) << "from its last block to its new reader's start";
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[6] == "SN-B"; }),
        10 * 4);
}

TEST_F(Acquisition, AFailedWriteEndsEveryReaderAtOnce) {
    // On Linux each write to this device fails as on a full disk; systems without it skip the
    // test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    std::vector<CardChannel> cards;
    std::vector<ScriptedChannel*> channels;
    for (unsigned slot = 0; slot < 2; ++slot) {
        auto channel = std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(slot, 1000, std::vector<int32_t>(4000, 7))}), true);
        channels.push_back(channel.get());
        cards.push_back(card("SN-" + std::to_string(slot), slot, std::move(channel)));
    }
    Output output("/dev/full");
    const std::atomic<bool> stop{false};
    AcquisitionStatus status;
    // finish() stands inside the try as well, because buffered rows may not reach the device, and
    // so not fail, until then.
    try {
        acquire(cards, {{0, 1}, 4096, std::nullopt, std::nullopt}, Format::kCsvLong, output, stop,
                status);
        output.finish();
        ADD_FAILURE() << "a write to a full disk was taken";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), kExitOutputFailed);
    }
    // The pipes are held open and nobody asked for a stop, so the run itself must have ended both
    // readers before the error left it.
    for (const ScriptedChannel* channel : channels) {
        EXPECT_TRUE(channel->terminated());
    }
}

// A pipe whose reader went away (| head -1) while the rows go out: the run
// ends as the quiet OutputClosed, whichever write saw the closed pipe.
TEST_F(Acquisition, AClosedPipeEndsTheRunQuietly) {
    // The reading end is closed before anything is written, so the first write that reaches the
    // pipe already fails. Such a write also raises SIGPIPE, which ends a process that neither
    // ignores nor handles it.
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe(ends.data()), 0);
    ::close(ends[0]);
    std::vector<CardChannel> cards;
    for (unsigned slot = 0; slot < 2; ++slot) {
        cards.push_back(
            card("SN-" + std::to_string(slot), slot,
                 std::make_unique<ScriptedChannel>(
                     bytesOf({blockMessage(slot, 1000, std::vector<int32_t>(4000, 7))}), true)));
    }
    // Opens the pipe by its path, as Output takes a name. ends[1] has to stay open until then, or
    // the path would name nothing.
    Output output("/dev/fd/" + std::to_string(ends[1]));
    const std::atomic<bool> stop{false};
    AcquisitionStatus status;
    try {
        acquire(cards, {{0, 1}, 4096, std::nullopt, std::nullopt}, Format::kCsvLong, output, stop,
                status);
        output.finish();
        ADD_FAILURE() << "a write to a closed pipe was taken";
    } catch (const OutputClosed& closed) {
        // This handler stands before the one for CliError because handlers are tried in order: the
        // broader type would otherwise take a closed pipe for a plain failure.
        EXPECT_EQ(closed.code(), kExitOutputClosed);
    } catch (const CliError& error) {
        ADD_FAILURE() << "the closed pipe ended the run as: " << error.what();
    }
    ::close(ends[1]);
}

TEST_F(Acquisition, ACardThatNeverSentAValidFrameEndsWithCardErrorAfterItsRows) {
    std::vector<CardChannel> cards;
    // One block with result -1 and all four positions still marked as unwritten. The reader's exit
    // code is 0, so the error has to come from what the block holds.
    cards.push_back(card(
        "SN", 0,
        std::make_unique<ScriptedChannel>(
            bytesOf({blockMessage(0, 1000, std::vector<int32_t>(4, VORLAN_VALUE_UNWRITTEN), -1)}),
            false)));
    try {
        run(cards, {{0}, 4, std::nullopt, std::nullopt});
        ADD_FAILURE() << "a card that sent nothing usable was taken";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), kExitCardError);
    }
    // The block still comes out as four rows, all holes, before the run fails.
    EXPECT_EQ(longRows(contents()).size(), 4U);
}

// Needs no fixture, as readCount works on the number alone.
TEST(CountRule, TheLibrarysRuleWithANoteOrARefusal) {
    struct Case {
        uint64_t requested;
        uint32_t positions;  // 0: refused
        bool note;
    };
    // Below 32 the library reads 4 positions; from there on the count goes down to a multiple of
    // 32, so 63 gives 32 and 81919 gives 2559 * 32 = 81888. 81920 is the largest taken. 4294967296
    // is 2^32, which a 32-bit integer cannot hold, so the request is 64 bits wide and is refused
    // instead of being cut to 0.
    const Case cases[] = {
        {1, 4, true},          {31, 4, true},          {32, 32, false},     {63, 32, true},
        {64, 64, false},       {960, 960, false},      {1024, 1024, false}, {81919, 81888, true},
        {81920, 81920, false}, {81921, 0, false},      {2097152, 0, false}, {2097184, 0, false},
        {2098112, 0, false},   {4294967296, 0, false},
    };
    for (const Case& c : cases) {
        if (c.positions == 0) {
            EXPECT_THROW(readCount(c.requested, "read"), UsageError) << c.requested;
            continue;
        }
        const CountReading reading = readCount(c.requested, "read");
        EXPECT_EQ(reading.positions, c.positions) << c.requested;
        // A note is due exactly when the positions differ from the number asked for: 31 reads 4
        // and gets one, 32 reads 32 and gets none.
        EXPECT_EQ(!reading.note.empty(), c.note) << c.requested;
        if (c.note) {
            EXPECT_NE(reading.note.find("reads " + std::to_string(c.positions) + " positions"),
                      std::string::npos)
                << reading.note;
        }
    }
    // Looks at the wording alone. That this number is refused is already checked in the table
    // above, so a call that did not throw would fail there.
    try {
        readCount(2097152, "read");
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("2097152 would read 4"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vorlan::cli
