// A recording cut into pieces: the rotating format on a script of run
// events with the time given (a fake wall clock), each piece a log, and
// the text formats' pieces as files.
#include "rotating_recording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "recorder.hpp"
#include "row_recording.hpp"

namespace vorlan::cli {
namespace {

// Microseconds in a millisecond; the recorder's times are in microseconds, the tests' in
// milliseconds.
constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 5'000'000'000;           // the steady clock at the first block
constexpr int64_t kUtc0 = 1'798'900'000'000'000;  // the wall clock then

// Both clocks advance in step, so a wall time can be worked out from a block's steady time. A
// moment before kT0 wraps in the unsigned subtraction, and the cast makes it a negative offset
// again.
int64_t fakeUtc(uint64_t steady) {
    return kUtc0 + static_cast<int64_t>(steady - kT0);
}

// What one piece received, kept apart from the piece so that the test can still read it after the
// recording has finished with its LogPiece.
struct PieceLog {
    RecordingDescription description;
    struct Row {
        std::size_t card;
        uint64_t number;
        uint64_t elapsed;
        int64_t utc;
    };
    std::vector<Row> blocks;
    std::vector<std::string> others;  // gaps, states, markers as text
    bool finished = false;
};

// A piece that logs what it gets; 100 bytes a block.
class LogPiece final : public RecordingFormat {
  public:
    // The log must outlive the piece. Rig holds each log through a unique_ptr, so its address
    // stays the same when the vector of pieces grows.
    explicit LogPiece(PieceLog& log) : log_(log) {}
    // Number and elapsed time are logged as they arrive, so they show what the rotation made of
    // them for this piece, not what the test sent in.
    void block(std::size_t card, const Block& block, const BlockClock& clock) override {
        log_.blocks.push_back({card, block.number, block.elapsedMicros, clock.utcMicros});
    }
    void gap(std::size_t card, const Gap& gap) override {
        log_.others.push_back("gap " + std::to_string(card) + " end " +
                              std::to_string(gap.endMicros / kMs) + " length " +
                              std::to_string(gap.lengthMicros / kMs));
    }
    void stateChanged(std::size_t card, const RecordedState& state) override {
        log_.others.push_back("state " + std::to_string(card) + " " +
                              std::string(healthName(state.health)) + " since " +
                              std::to_string(state.sinceElapsedMicros / kMs));
    }
    void marker(const RecordedMarker& marker) override {
        log_.others.push_back("marker " + marker.text + " at " +
                              std::to_string(marker.elapsedMicros / kMs));
    }
    void flush() override {}
    void finish() override { log_.finished = true; }
    // Only blocks count towards the size, so a limit of 1'600 is reached after 16 of them,
    // whatever gaps, states or markers came between.
    [[nodiscard]] std::size_t bytes() const override { return log_.blocks.size() * 100; }

  private:
    PieceLog& log_;
};

// The start time and piece number are left unset here; the tests expect the rotation to fill them
// in for each piece.
RecordingDescription twoCards() {
    RecordingDescription description;
    description.cards = {{"SN-A", 0, "SN-A", "", "", ""}, {"SN-B", 1, "SN-B", "", "", ""}};
    description.count = 32;
    return description;
}

// A recorder on a rotating recording whose pieces are logs.
struct Rig {
    // The callback that opens a piece captures this, so a Rig must stay where it was constructed.
    // The second callback gives the time for a run without blocks, and its 99 microseconds tell it
    // apart from fakeUtc at kT0.
    explicit Rig(RotationPlan plan)
        : recorder(std::make_unique<RotatingRecording>(
                       twoCards(), plan,
                       [this](const RecordingDescription& description) {
                           pieces.push_back(std::make_unique<PieceLog>());
                           pieces.back()->description = description;
                           return std::make_unique<LogPiece>(*pieces.back());
                       },
                       [] { return kUtc0 + int64_t{99}; }),
                   fakeUtc) {}

    // The number is the card's own count over the whole run, and the time is in milliseconds after
    // kT0.
    void block(std::size_t card, uint64_t number, uint64_t atMs) {
        RunBlock block;
        block.card = card;
        block.atMicros = kT0 + atMs * kMs;
        block.block.number = number;
        block.block.values = values;
        recorder.block(block);
    }

    std::vector<int32_t> values = std::vector<int32_t>(8, 7);
    std::vector<std::unique_ptr<PieceLog>> pieces;
    // Declared last so that it is built after pieces and destroyed before it: its LogPiece objects
    // refer to the logs there.
    Recorder recorder;
};

TEST(Rotation, EveryBlockLandsOnceAndEachPieceCountsAndTimesItsOwn) {
    struct Case {
        const char* what;
        RotationPlan plan;
        // The last block comes at 4930 ms, so spans of 1 s and 2.5 s give 5 and 2 pieces. By size,
        // 16 blocks a piece make six full pieces and one of 4. With both limits, 1'500 bytes are
        // reached after 15 blocks, about 750 ms and so before the second is up, which makes six
        // full pieces and one of 10.
        std::size_t pieces;
    };
    // Two cards, a block of each every 100 ms for 5 s: 100 blocks.
    const Case cases[] = {
        {"every second", {1'000 * kMs, std::nullopt}, 5},
        {"every 2.5 s", {2'500 * kMs, std::nullopt}, 2},
        {"every 16 blocks by size", {std::nullopt, 1'600}, 7},
        {"by time or size, whichever first", {1'000 * kMs, 1'500}, 7},
        {"never", {std::nullopt, std::nullopt}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.plan);
        for (uint64_t i = 0; i < 50; ++i) {
            // Card 0's blocks fall exactly on the time boundaries, at 1000 ms for example, so
            // these cases also fix that a block at the full span belongs to the new piece.
            rig.block(0, i + 1, i * 100);
            rig.block(1, i + 1, i * 100 + 30);
        }
        rig.recorder.ended({});
        rig.recorder.finish();
        ASSERT_FALSE(rig.recorder.error());
        ASSERT_EQ(rig.pieces.size(), c.pieces);
        // Adding this to a block's number in its piece gives its number in the recording. Cut
        // every second, a piece holds 10 blocks of each card, so block 4 of piece 3 is block 24.
        std::map<std::size_t, uint64_t> before;  // each card's blocks in the pieces before
        std::map<std::size_t, uint64_t> next = {{0, 1}, {1, 1}};
        for (std::size_t p = 0; p < rig.pieces.size(); ++p) {
            const PieceLog& piece = *rig.pieces[p];
            EXPECT_TRUE(piece.finished);
            EXPECT_EQ(piece.description.piece, p + 1);
            ASSERT_FALSE(piece.blocks.empty());
            // Its start is its first block's, and its time counts from there.
            EXPECT_EQ(piece.description.startUtcMicros, piece.blocks.front().utc);
            EXPECT_EQ(piece.blocks.front().elapsed, 0U);
            std::map<std::size_t, uint64_t> counted;
            for (const PieceLog::Row& row : piece.blocks) {
                // Each card's numbers start again at 1 in each piece and have no holes.
                EXPECT_EQ(row.number, ++counted[row.card]) << "piece " << p + 1;
                // The recording's number, joined as the docs say: none lost,
                // none twice.
                EXPECT_EQ(before[row.card] + row.number, next[row.card]++);
                EXPECT_EQ(piece.description.startUtcMicros + static_cast<int64_t>(row.elapsed),
                          row.utc);
            }
            // The totals are added only after the whole piece has been checked, since its rows are
            // still numbered against the pieces before it.
            for (const auto& [card, blocks] : counted) {
                before[card] += blocks;
            }
        }
        // 50 blocks were seen, so the next number expected is 51.
        EXPECT_EQ(next[0], 51U);
        EXPECT_EQ(next[1], 51U);
    }
}

TEST(Rotation, AGapOpenAtABoundaryIsSplitThereAndTheNextPieceKnowsTheState) {
    Rig rig({1'000 * kMs, std::nullopt});
    rig.block(0, 1, 0);
    rig.block(1, 1, 10);
    // Card 1 is gone from 900 ms until 1500 ms; card 0's block at 1000 ms
    // starts piece 2, and a marker comes at 1200 ms.
    rig.recorder.stateChanged(
        {1, CardHealth::kGone, CardHealth::kReading, 1, kT0 + 900 * kMs, kT0 + 900 * kMs});
    // This block comes a full second after the first one, so it closes piece 1 while card 1 is
    // still gone.
    rig.block(0, 2, 1000);
    rig.recorder.marker({kT0 + 1200 * kMs, "pump on", "stdin"});
    // The gap is reported whole, 600 ms long, and only once piece 2 has begun. The pieces must
    // still share it as 100 ms and 500 ms.
    rig.recorder.gap({1, 1, kT0 + 900 * kMs, kT0 + 1500 * kMs, GapCause::kGone});
    rig.recorder.stateChanged(
        {1, CardHealth::kReading, CardHealth::kGone, 1, kT0 + 1500 * kMs, kT0 + 1500 * kMs});
    rig.block(1, 2, 1500);
    rig.recorder.ended({});
    rig.recorder.finish();
    ASSERT_EQ(rig.pieces.size(), 2U);
    EXPECT_EQ(rig.pieces[0]->others,
              (std::vector<std::string>{"state 1 gone since 900", "gap 1 end 1000 length 100"}));
    // Times count from the start of piece 2 at 1000 ms, so the marker at 1200 ms stands at 200 and
    // the end of the gap at 500. The state carried over comes first, since 0, because its true
    // start lies before this piece.
    EXPECT_EQ(rig.pieces[1]->others,
              (std::vector<std::string>{"state 1 gone since 0", "marker pump on at 200",
                                        "gap 1 end 500 length 500", "state 1 reading since 500"}));
}

TEST(Rotation, WhatComesBeforeTheFirstBlockWaitsForItsPiece) {
    Rig rig({1'000 * kMs, std::nullopt});
    // 50 ms before the first block there is no piece yet to give an elapsed time; the marker is
    // expected at 0, not at a negative time.
    rig.recorder.marker({kT0 - 50 * kMs, "before", "stdin"});
    // The end of a round must not open a piece either, as its start time would then not be that of
    // the first block.
    rig.recorder.roundDone();
    EXPECT_TRUE(rig.pieces.empty());
    rig.block(0, 1, 0);
    ASSERT_EQ(rig.pieces.size(), 1U);
    EXPECT_EQ(rig.pieces[0]->others, std::vector<std::string>{"marker before at 0"});
    EXPECT_EQ(rig.pieces[0]->description.startUtcMicros, kUtc0);

    // A run with no block at all still gets its piece at the end.
    Rig empty({1'000 * kMs, std::nullopt});
    empty.recorder.marker({kT0, "only", "stdin"});
    empty.recorder.ended({});
    empty.recorder.finish();
    ASSERT_EQ(empty.pieces.size(), 1U);
    // With no block to take a start from, the time comes from the clock callback given to the
    // recording, hence the 99.
    EXPECT_EQ(empty.pieces[0]->description.startUtcMicros, kUtc0 + 99);
    EXPECT_TRUE(empty.pieces[0]->finished);
}

// Reads in binary so that line ends arrive as written. A file that cannot be opened gives an empty
// text, which the callers' checks then reject.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text formats' pieces as files: each starts as a recording of its own
// does (the CSV header, block 1 at 0 s), and together they hold every
// block once.
TEST(Rotation, TextPiecesAreFilesOfTheirOwnThatTogetherHoldEveryBlock) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vorlan-rotation-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    struct Case {
        Format format;
        std::string firstRow;  // how a piece's first block row starts
    };
    const Case cases[] = {
        {Format::kCsvWide, "1,0,0.000000,"},
        {Format::kCsvLong, "1,0,0,0.000000,"},
        {Format::kJsonLines, R"({"block":1,"slot":0,"elapsed_s":0.000000,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Declared before the recorder so that the outputs outlive it. Each is held by a
        // unique_ptr, so the one a RowRecording was given stays in place when later pieces are
        // added.
        std::vector<std::unique_ptr<Output>> outputs;
        std::vector<std::filesystem::path> paths;
        Recorder recorder(
            std::make_unique<RotatingRecording>(
                twoCards(), RotationPlan{1'000 * kMs, std::nullopt},
                [&](const RecordingDescription& description) {
                    // The names repeat for each format, so createOrTruncate empties the files that
                    // the format before left behind.
                    paths.push_back(folder / ("p" + std::to_string(description.piece)));
                    outputs.push_back(std::make_unique<Output>(
                        platform::createOrTruncate(paths.back().string()), paths.back().string()));
                    return std::make_unique<RowRecording>(c.format, 8, twoCards().cards,
                                                          *outputs.back());
                }),
            fakeUtc);
        const std::vector<int32_t> values(8, 5);
        // 30 blocks at 100 ms apart make three pieces of 10 blocks each.
        for (uint64_t i = 0; i < 30; ++i) {
            RunBlock block;
            block.card = 0;
            block.atMicros = kT0 + i * 100 * kMs;
            block.block.number = i + 1;
            block.block.values = values;
            recorder.block(block);
        }
        recorder.ended({});
        recorder.finish();
        ASSERT_EQ(paths.size(), 3U);
        std::size_t blocks = 0;
        for (const std::filesystem::path& path : paths) {
            // The Output objects still exist at this point, so the text must have reached the
            // files by the time finish returned, not when the outputs are destroyed.
            std::istringstream lines(fileText(path));
            std::string line;
            std::vector<std::string> rows;
            while (std::getline(lines, line)) {
                // The CSV header and the JSON summary are not block rows and would spoil the
                // count.
                if (line.rfind("block,", 0) != 0 && line.rfind("{\"summary\"", 0) != 0) {
                    rows.push_back(line);
                }
            }
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front().rfind(c.firstRow, 0), 0U) << rows.front();
            // The long CSV has a row for each value, so a block takes 8 rows and a piece of 10
            // blocks takes 80; the other formats use one row a block.
            const std::size_t perBlock = c.format == Format::kCsvLong ? values.size() : 1;
            // A remainder would mean that a block's rows were cut apart between two pieces.
            EXPECT_EQ(rows.size() % perBlock, 0U);
            blocks += rows.size() / perBlock;
            if (c.format != Format::kJsonLines) {
                EXPECT_EQ(fileText(path).rfind("block,", 0), 0U) << "a header in " << path;
            }
        }
        EXPECT_EQ(blocks, 30U);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorlan::cli
