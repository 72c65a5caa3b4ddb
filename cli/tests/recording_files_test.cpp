// record's files: the names of pieces, the spans and sizes it takes, the
// refusal of a taken name, the description beside a text recording, and
// standard input cut into marker lines.
#include "recording_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "description_file.hpp"
#include "errors.hpp"
#include "json_value.hpp"
#include "stdin_markers.hpp"
#include "utc_text.hpp"

namespace vorlan::cli {
namespace {

// The digits below the second are not zero, so the tests show both that a piece's name drops them
// and that utcText keeps all six.
constexpr int64_t kUtc = 1'798'922'642'123'456;  // 2027-01-02T20:44:02.123456Z

// Each case feeds pieceName the same instant, so only the path, the naming, the piece number and
// the attempt decide the result.
TEST(RecordingFiles, PiecesAreNamedByTheirStartOrTheirNumberBeforeTheExtension) {
    struct Case {
        std::string path;
        PieceNaming naming;
        unsigned piece;
        unsigned attempt;
        std::string expected;
    };
    // The number is padded to at least four digits and grows beyond them, so 12345 keeps all five.
    // An attempt of 2 or more is added after the number, as in run-0003-2. Only a dot inside the
    // last path component starts an extension: a.b/run and .hidden have none and take the suffix
    // at their end.
    const Case cases[] = {
        {"run.csv", PieceNaming::kStartTime, 1, 1, "run-20270102T204402Z.csv"},
        {"run.csv", PieceNaming::kSequence, 1, 1, "run-0001.csv"},
        {"run.csv", PieceNaming::kSequence, 12345, 1, "run-12345.csv"},
        {"data/run.jsonl", PieceNaming::kSequence, 3, 2, "data/run-0003-2.jsonl"},
        {"run", PieceNaming::kSequence, 2, 1, "run-0002"},
        {"a.b/run", PieceNaming::kSequence, 2, 1, "a.b/run-0002"},
        {".hidden", PieceNaming::kSequence, 2, 1, ".hidden-0002"},
        {"run.csv", PieceNaming::kStartTime, 9, 3, "run-20270102T204402Z-3.csv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieceName(c.path, c.naming, c.piece, kUtc, c.attempt), c.expected) << c.path;
    }
    // Besides the epoch, these cover the leap day of a century year and a negative time. For -1
    // the seconds must round down, not towards zero, to give 23:59:59 with 999999 microseconds.
    EXPECT_EQ(utcText(kUtc), "2027-01-02T20:44:02.123456Z");
    EXPECT_EQ(utcText(0), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(utcText(951'782'400'000'000), "2000-02-29T00:00:00.000000Z");
    EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59.999999Z");
}

TEST(RecordingFiles, SpansAndSizesTakeTheirUnitsAndRefuseTheRest) {
    struct Span {
        const char* text;
        // An empty optional stands for a text that must be refused.
        std::optional<uint64_t> micros;
    };
    // A bare number counts as seconds, and a fraction is taken, but zero, a sign, an exponent or
    // an unknown unit is not. 99999d would be about 8.6e15 microseconds, which still fits in 64
    // bits, so its refusal comes from a lower bound than overflow.
    const Span spans[] = {
        {"30s", 30'000'000},      {"10m", 600'000'000},    {"1h", 3'600'000'000},
        {"1d", 86'400'000'000},   {"1.5h", 5'400'000'000}, {"90", 90'000'000},
        {"0s", std::nullopt},     {"", std::nullopt},      {"h", std::nullopt},
        {"-5m", std::nullopt},    {"1w", std::nullopt},    {"1e3s", std::nullopt},
        {"99999d", std::nullopt},
    };
    for (const Span& span : spans) {
        EXPECT_EQ(parseDurationMicros(span.text), span.micros) << span.text;
    }
    struct Size {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    // Units are powers of 1024, in upper case and without fractions. The bare 100 is refused while
    // 4096 and 1K are taken, so the smallest size allowed lies above 100 and no higher than 1024.
    // 99999999999T is about 1.1e23 bytes, more than 64 bits can hold.
    const Size sizes[] = {
        {"500M", 500ULL << 20},
        {"2G", 2ULL << 30},
        {"1K", 1024},
        {"1T", 1ULL << 40},
        {"4096", 4096},
        {"100", std::nullopt},
        {"0G", std::nullopt},
        {"1.5G", std::nullopt},
        {"M", std::nullopt},
        {"2g", std::nullopt},
        {"99999999999T", std::nullopt},
    };
    for (const Size& size : sizes) {
        EXPECT_EQ(parseByteSize(size.text), size.bytes) << size.text;
    }
}

class TakenNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock's count in the name keeps runs apart, so a test starts with an empty folder
        // and its checks for free names hold.
        folder_ = std::filesystem::temp_directory_path() /
                  ("vorlan-taken-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Its text lets the test see later whether anyone wrote over it.
    void touch(const std::string& name) { std::ofstream(folder_ / name) << "precious\n"; }
    // Turns the exception into a yes or no and checks its exit code on the way. An exception of
    // another type passes through and fails the test. A naming of nullopt means one file, not
    // pieces.
    [[nodiscard]] bool refused(const std::string& name, std::optional<PieceNaming> naming,
                               bool overwrite = false) const {
        try {
            refuseTakenNames({(folder_ / name).string(), Format::kCsvWide, overwrite, naming});
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), kExitOutputFailed);
            return true;
        }
        return false;
    }

    std::filesystem::path folder_;
};

TEST_F(TakenNames, AFileOrItsDescriptionOrASequencePieceIsRefusedUnlessOverwriting) {
    EXPECT_FALSE(refused("run.csv", std::nullopt));
    // Only the description exists here, not run.csv itself, and that alone must be enough to
    // refuse the name.
    touch("run.csv.json");
    EXPECT_TRUE(refused("run.csv", std::nullopt));
    EXPECT_FALSE(refused("run.csv", std::nullopt, true));
    touch("other.csv");
    EXPECT_TRUE(refused("other.csv", std::nullopt));
    // Pieces: by sequence, any that the numbers would reach; by time, none
    // (a name of the same second gets a suffix instead).
    EXPECT_FALSE(refused("p.csv", PieceNaming::kSequence));
    // None of these three counts as a piece of p.csv: the first has fewer than four digits, the
    // second does not end as a piece or its description does, and the third belongs to another
    // recording.
    touch("p-12.csv");
    touch("p-0001.csv.bak");
    touch("q-0001.csv");
    EXPECT_FALSE(refused("p.csv", PieceNaming::kSequence));
    // The description of a second attempt at piece 42 is enough, although 41 pieces would be
    // written before the numbers reached it.
    touch("p-0042-2.csv.json");
    EXPECT_TRUE(refused("p.csv", PieceNaming::kSequence));
    EXPECT_FALSE(refused("p.csv", PieceNaming::kSequence, true));
    touch("t-20270102T204402Z.csv");
    EXPECT_FALSE(refused("t.csv", PieceNaming::kStartTime));
    // The check changed nothing.
    std::ifstream kept(folder_ / "run.csv.json");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "precious");
}

TEST(Description, SaysWhatTheRecordingHoldsAsTheLayoutPageGivesIt) {
    RecordingDescription description;
    description.cards = {{"SN \"7\"", 2, "SN \"7\"", "/dev/hidraw3", "Maker", "Card 7"}};
    description.count = 960;
    description.layout = plainLayout(2);
    // Only channel 1 is replaced, so channel 0 shows the name that plainLayout gives, ch0.
    description.layout.channels[1] = {"outlet", "degC", 0.01, -40};
    description.version = "1.2.3";
    description.startUtcMicros = kUtc;
    description.piece = 4;
    const std::string text = descriptionJson(description, "csv-long", {"block", "value"});
    ASSERT_EQ(text.back(), '\n');
    const JsonValue json = parseJson(text);
    const JsonObject& top = *json.object();
    // A missing key or a value of another type throws in these helpers, which fails the test as a
    // wrong value would.
    const auto number = [&](const char* name) { return std::get<double>(top.at(name).value); };
    const auto string = [](const JsonValue& value) { return std::get<std::string>(value.value); };
    EXPECT_EQ(number("layout_version"), 1);
    EXPECT_EQ(string(top.at("vorlan_version")), "1.2.3");
    EXPECT_EQ(string(top.at("format")), "csv-long");
    EXPECT_EQ(string(top.at("start_utc")), "2027-01-02T20:44:02.123456Z");
    // The comparison is exact: about 1.8e15 lies below 2^53, up to which a double holds every
    // whole number.
    EXPECT_EQ(number("start_utc_us"), static_cast<double>(kUtc));
    EXPECT_EQ(number("count"), 960);
    EXPECT_EQ(number("piece"), 4);
    const JsonArray& channels = *top.at("channels").array();
    ASSERT_EQ(channels.size(), 2U);
    EXPECT_EQ(string(channels[0].object()->at("name")), "ch0");
    EXPECT_EQ(string(channels[1].object()->at("unit")), "degC");
    EXPECT_EQ(std::get<double>(channels[1].object()->at("offset").value), -40);
    const JsonObject& card = *top.at("cards").array()->at(0).object();
    EXPECT_EQ(string(card.at("identity")), "SN \"7\"");
    EXPECT_EQ(string(card.at("path")), "/dev/hidraw3");
    EXPECT_EQ(string(card.at("manufacturer")), "Maker");
    EXPECT_EQ(string(card.at("product")), "Card 7");
    EXPECT_EQ(std::get<double>(card.at("slot").value), 2);
    EXPECT_EQ(top.at("columns").array()->size(), 2U);
    EXPECT_EQ(descriptionPath("run.csv"), "run.csv.json");
}

TEST(StdinMarkers, LinesAreCutWhereverTheBytesBreak) {
    std::vector<std::string> lines;
    LineCutter cutter;
    const auto take = [&](const std::string& line) { lines.push_back(line); };
    cutter.feed("pump o", take);
    cutter.feed("n\r\n\nvalve ", take);
    // The line is "valve " from the feed before plus the x's, 16 characters over the limit. The
    // excess is dropped and does not become a line of its own, which the count of four lines
    // proves.
    cutter.feed(std::string(kLongestMarkerLine + 10, 'x') + "\nlast", take);
    // "last" has no newline, so only close can hand it over.
    cutter.close(take);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], "pump on");
    EXPECT_EQ(lines[1], "");  // an empty line marks a moment too
    EXPECT_EQ(lines[2].size(), kLongestMarkerLine);
    EXPECT_EQ(lines[2].rfind("valve x", 0), 0U);
    EXPECT_EQ(lines[3], "last");
}

}  // namespace
}  // namespace vorlan::cli
