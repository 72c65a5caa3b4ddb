// The collector on message sequences as a broker hands them on (in order,
// again after a reconnection, with blocks missing, data before its meta, a
// station started again, malformed payloads), its files read back with
// HDF5's own C library.
#include "collector.hpp"

#include <gtest/gtest.h>

#if defined(VORLAN_HDF5)

#include <hdf5.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_payload.hpp"
#include "station_payloads.hpp"
#include "topics.hpp"
#include "utc_text.hpp"

namespace vorlan::cli::station {
namespace {

constexpr int32_t kNo = VORLAN_VALUE_UNWRITTEN;
constexpr std::string_view kStation = "st1";
constexpr std::string_view kCard = "SN/1";       // a level of its own: SN%2F1
constexpr int64_t kRun = 1'798'934'400'000'000;  // 2027-01-03T00:00:00Z
constexpr int64_t kLaterRun = kRun + 3'600'000'000;
constexpr uint64_t kBlockMicros = 100'000;

std::string metaOf(int64_t run) {
    CardMeta meta;
    meta.station = std::string(kStation);
    meta.card = {std::string(kCard), 2, std::string(kCard), "/dev/hidraw3", "Maker", "Card"};
    meta.count = 8;
    meta.layout = plainLayout(2);
    meta.version = "9.8.7";
    meta.run = run;
    meta.data = true;
    return metaJson(meta);
}

// Block n: values 10n, a position without one, 10n+1, at n tenths of a
// second into the run.
DataBlock blockOf(uint64_t number) {
    DataBlock block;
    block.number = number;
    block.firstPosition = (number - 1) * 3;
    block.result = 1;
    block.info = {1, 8, 3, 0, 34};
    block.tailWords = {static_cast<int32_t>(number), 1000};
    block.tailBytes = {kNo, kNo};
    block.elapsedMicros = (number - 1) * kBlockMicros;
    block.steadyMicros = 5'000'000 + block.elapsedMicros;
    block.utcMicros = kRun + 20'000 + static_cast<int64_t>(block.elapsedMicros);
    const auto first = static_cast<int32_t>(number * 10);
    block.values = {first, kNo, first + 1};
    return block;
}

std::string dataOf(int64_t run, uint64_t first, uint64_t last) {
    DataBatch batch;
    batch.run = run;
    for (uint64_t number = first; number <= last; ++number) {
        batch.blocks.push_back(blockOf(number));
    }
    return encodeData(batch);
}

// One message: a card's topic, or the whole topic when `what` is empty.
struct Message {
    std::string what;  // "meta", "data", "events", "stats", "status" or a topic
    std::string payload;
};

std::string topicOf(std::string_view station, const std::string& what) {
    if (what == "meta") {
        return cardTopic(station, kCard, CardTopic::kMeta);
    }
    if (what == "data") {
        return cardTopic(station, kCard, CardTopic::kData);
    }
    if (what == "events") {
        return cardTopic(station, kCard, CardTopic::kEvents);
    }
    if (what == "stats") {
        return cardTopic(station, kCard, CardTopic::kStats);
    }
    if (what == "status") {
        return statusTopic(station);
    }
    return what;
}

struct GapRow {
    uint64_t from = 0;
    uint64_t to = 0;
    std::string cause;
};

// What a card's file holds, read back.
struct CardFile {
    std::vector<uint64_t> numbers;
    std::vector<uint64_t> firstPositions;
    std::vector<uint64_t> elapsed;
    std::vector<int32_t> values;
    std::vector<uint64_t> holes;  // positions, one per position without a value
    std::vector<GapRow> gaps;
    std::string identity;
    int64_t startUtc = 0;
};

template <typename T>
std::vector<T> column(hid_t dataset, const char* field, hid_t type) {
    const hid_t space = H5Dget_space(dataset);
    const auto rows = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    H5Sclose(space);
    std::vector<T> out(rows);
    hid_t memType = type;
    if (field != nullptr) {
        memType = H5Tcreate(H5T_COMPOUND, H5Tget_size(type));
        H5Tinsert(memType, field, 0, type);
    }
    if (rows > 0) {
        EXPECT_GE(H5Dread(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()), 0);
    }
    if (field != nullptr) {
        H5Tclose(memType);
    }
    return out;
}

template <typename T>
std::vector<T> column(hid_t file, const std::string& table, const char* field, hid_t type) {
    const hid_t dataset = H5Dopen2(file, table.c_str(), H5P_DEFAULT);
    EXPECT_GE(dataset, 0) << table;
    std::vector<T> out = column<T>(dataset, field, type);
    H5Dclose(dataset);
    return out;
}

std::vector<std::string> causes(hid_t file, const std::string& table) {
    constexpr std::size_t kSize = 16;
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, kSize);
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hid_t dataset = H5Dopen2(file, table.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    const auto rows = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    std::vector<char> bytes(rows * kSize);
    const hid_t memType = H5Tcreate(H5T_COMPOUND, kSize);
    H5Tinsert(memType, "cause", 0, type);
    if (rows > 0) {
        EXPECT_GE(H5Dread(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
    }
    std::vector<std::string> out;
    for (std::size_t row = 0; row < rows; ++row) {
        const char* at = bytes.data() + row * kSize;
        out.emplace_back(at, strnlen(at, kSize));
    }
    H5Tclose(memType);
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(dataset);
    return out;
}

std::string stringAttribute(hid_t where, const char* name) {
    const hid_t attribute = H5Aopen(where, name, H5P_DEFAULT);
    const hid_t type = H5Aget_type(attribute);
    char* text = nullptr;
    EXPECT_GE(H5Aread(attribute, type, static_cast<void*>(&text)), 0);
    std::string out = text != nullptr ? text : "";
    H5free_memory(text);
    H5Tclose(type);
    H5Aclose(attribute);
    return out;
}

CardFile readCard(const std::filesystem::path& path) {
    CardFile out;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0) << path;
    if (file < 0) {
        return out;
    }
    const std::string card = "/cards/SN%2F1/";
    out.numbers = column<uint64_t>(file, card + "blocks", "number", H5T_NATIVE_UINT64);
    out.firstPositions =
        column<uint64_t>(file, card + "blocks", "first_position", H5T_NATIVE_UINT64);
    out.elapsed = column<uint64_t>(file, card + "blocks", "elapsed_us", H5T_NATIVE_UINT64);
    out.values = column<int32_t>(file, card + "values", nullptr, H5T_NATIVE_INT32);
    const auto holeAt = column<uint64_t>(file, card + "holes", "position", H5T_NATIVE_UINT64);
    const auto holeLength = column<uint64_t>(file, card + "holes", "length", H5T_NATIVE_UINT64);
    for (std::size_t i = 0; i < holeAt.size(); ++i) {
        for (uint64_t k = 0; k < holeLength[i]; ++k) {
            out.holes.push_back(holeAt[i] + k);
        }
    }
    const auto from = column<uint64_t>(file, card + "gaps", "from_us", H5T_NATIVE_UINT64);
    const auto to = column<uint64_t>(file, card + "gaps", "to_us", H5T_NATIVE_UINT64);
    const auto cause = causes(file, card + "gaps");
    for (std::size_t i = 0; i < from.size(); ++i) {
        out.gaps.push_back({from[i], to[i], cause.at(i)});
    }
    const hid_t group = H5Gopen2(file, card.c_str(), H5P_DEFAULT);
    out.identity = stringAttribute(group, "identity");
    H5Gclose(group);
    const hid_t root = H5Oopen(file, "/", H5P_DEFAULT);
    const hid_t start = H5Aopen(root, "start_utc_us", H5P_DEFAULT);
    EXPECT_GE(H5Aread(start, H5T_NATIVE_INT64, &out.startUtc), 0);
    H5Aclose(start);
    H5Oclose(root);
    H5Fclose(file);
    return out;
}

class CollectorTest : public testing::Test {
  protected:
    void SetUp() override {
        out_ = std::filesystem::temp_directory_path() /
               ("vorlan-collector-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(out_);
    }
    void TearDown() override { std::filesystem::remove_all(out_); }

    [[nodiscard]] std::filesystem::path fileOf(int64_t run, const std::string& suffix = {}) const {
        return out_ / kStation / ("SN%2F1-" + utcStamp(run) + suffix + ".h5");
    }
    // Every file under the folder.
    [[nodiscard]] std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        if (std::filesystem::exists(out_)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(out_)) {
                if (entry.is_regular_file()) {
                    found.push_back(entry.path());
                }
            }
        }
        return found;
    }

    std::filesystem::path out_;
};

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
    std::vector<uint64_t> numbers;
    for (uint64_t number = first; number <= last; ++number) {
        numbers.push_back(number);
    }
    return numbers;
}

struct Sequence {
    const char* name;
    std::vector<Message> messages;
    std::vector<uint64_t> numbers;  // in the file's block table
    uint64_t missing = 0;
    uint64_t dropped = 0;
    // The gap of blocks that never came: between these blocks' returns.
    std::optional<std::pair<uint64_t, uint64_t>> gapBetween;
};

TEST_F(CollectorTest, WritesEachBlockOnceAtItsNumber) {
    const std::vector<Sequence> sequences = {
        {"in order",
         {{"meta", metaOf(kRun)}, {"data", dataOf(kRun, 1, 3)}, {"data", dataOf(kRun, 4, 5)}},
         range(1, 5),
         0,
         0,
         std::nullopt},
        {"a batch delivered again, and one that overlaps",
         {{"meta", metaOf(kRun)},
          {"data", dataOf(kRun, 1, 3)},
          {"data", dataOf(kRun, 1, 3)},
          {"meta", metaOf(kRun)},
          {"data", dataOf(kRun, 2, 4)}},
         range(1, 4),
         0,
         0,
         std::nullopt},
        {"blocks that never came",
         {{"meta", metaOf(kRun)}, {"data", dataOf(kRun, 1, 2)}, {"data", dataOf(kRun, 6, 7)}},
         {1, 2, 6, 7},
         3,
         0,
         std::pair<uint64_t, uint64_t>{2, 6}},
        {"blocks that come late, out of order, within the wait",
         {{"meta", metaOf(kRun)},
          {"data", dataOf(kRun, 1, 2)},
          {"data", dataOf(kRun, 5, 6)},
          {"data", dataOf(kRun, 3, 4)}},
         range(1, 6),
         0,
         0,
         std::nullopt},
        {"data before its meta",
         {{"data", dataOf(kRun, 1, 2)}, {"data", dataOf(kRun, 3, 3)}, {"meta", metaOf(kRun)}},
         range(1, 3),
         0,
         0,
         std::nullopt},
        {"malformed messages",
         {{"meta", metaOf(kRun)},
          {"data", "VLD1 and no more"},
          {"data", dataOf(kRun, 1, 2).substr(0, 40)},
          {"meta", "{\"schema\":1,"},
          {"events", "[1,2]"},
          {"stats", "not json"},
          {"status", "{\"state\":42}"},
          {"vorlan", "{}"},
          {"data", dataOf(kRun, 1, 2)}},
         range(1, 2),
         0,
         7,
         std::nullopt},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        std::filesystem::remove_all(out_);
        Collector collector(out_, {});
        for (const Message& message : sequence.messages) {
            EXPECT_NO_THROW(collector.message(topicOf(kStation, message.what), message.payload,
                                              kRun + 1'000'000));
        }
        collector.flush();
        EXPECT_EQ(collector.dropped(), sequence.dropped);
        const std::vector<CollectedCard> table = collector.table();
        ASSERT_EQ(table.size(), 1U);
        EXPECT_EQ(table[0].blocks, sequence.numbers.size());
        EXPECT_EQ(table[0].missingBlocks, sequence.missing);
        EXPECT_EQ(table[0].file,
                  (std::filesystem::path(kStation) / fileOf(kRun).filename()).string());
        collector.finish();
        EXPECT_TRUE(collector.lastError().empty()) << collector.lastError();
        ASSERT_EQ(files().size(), 1U);

        const CardFile file = readCard(fileOf(kRun));
        EXPECT_EQ(file.identity, kCard);
        EXPECT_EQ(file.startUtc, kRun);
        EXPECT_EQ(file.numbers, sequence.numbers);
        // Each block's values at its own number and time; positions follow
        // on from block to block in the file, a hole in each.
        std::vector<int32_t> values;
        std::vector<uint64_t> holes;
        std::vector<uint64_t> elapsed;
        std::vector<uint64_t> firstPositions;
        for (std::size_t i = 0; i < sequence.numbers.size(); ++i) {
            const DataBlock block = blockOf(sequence.numbers[i]);
            values.push_back(block.values[0]);
            values.push_back(block.values[2]);
            holes.push_back(i * 3 + 1);
            elapsed.push_back(block.elapsedMicros);
            firstPositions.push_back(i * 3);
        }
        EXPECT_EQ(file.values, values);
        EXPECT_EQ(file.holes, holes);
        EXPECT_EQ(file.elapsed, elapsed);
        EXPECT_EQ(file.firstPositions, firstPositions);
        if (sequence.gapBetween) {
            ASSERT_EQ(file.gaps.size(), 1U);
            EXPECT_EQ(file.gaps[0].from, blockOf(sequence.gapBetween->first).elapsedMicros);
            EXPECT_EQ(file.gaps[0].to, blockOf(sequence.gapBetween->second).elapsedMicros);
            EXPECT_EQ(file.gaps[0].cause, "not-received");
        } else {
            EXPECT_TRUE(file.gaps.empty());
        }
    }
}

// A station started again is a new run: its file is finished and the new
// run's begins; data of the old run that comes late is dropped. A
// collector started again over the same folder takes a new name.
TEST_F(CollectorTest, ANewRunIsANewFile) {
    {
        Collector collector(out_, {});
        collector.message(topicOf(kStation, "meta"), metaOf(kRun), kRun);
        collector.message(topicOf(kStation, "data"), dataOf(kRun, 1, 3), kRun);
        collector.message(topicOf(kStation, "meta"), metaOf(kLaterRun), kLaterRun);
        collector.message(topicOf(kStation, "data"), dataOf(kRun, 4, 4), kLaterRun);
        collector.message(topicOf(kStation, "data"), dataOf(kLaterRun, 1, 2), kLaterRun);
        EXPECT_EQ(collector.dropped(), 1U);
        ASSERT_EQ(collector.table().size(), 1U);
        EXPECT_EQ(collector.table()[0].file,
                  (std::filesystem::path(kStation) / fileOf(kLaterRun).filename()).string());
    }
    EXPECT_EQ(readCard(fileOf(kRun)).numbers, range(1, 3));
    const CardFile later = readCard(fileOf(kLaterRun));
    EXPECT_EQ(later.numbers, range(1, 2));
    EXPECT_EQ(later.startUtc, kLaterRun);

    {
        Collector again(out_, {});
        again.message(topicOf(kStation, "meta"), metaOf(kLaterRun), kLaterRun);
        again.message(topicOf(kStation, "data"), dataOf(kLaterRun, 3, 3), kLaterRun);
    }
    const CardFile third = readCard(fileOf(kLaterRun, "-2"));
    EXPECT_EQ(third.numbers, std::vector<uint64_t>{3});
    ASSERT_EQ(third.gaps.size(), 1U);  // blocks 1 and 2, this collector never got
    EXPECT_EQ(third.gaps[0].cause, "not-received");
    EXPECT_EQ(files().size(), 3U);
}

// A card's events in its file, timed in the file's elapsed time by the
// blocks' clocks: a state change, a marker and a gap of the station's own.
TEST_F(CollectorTest, EventsInTheFile) {
    const int64_t zero = blockOf(1).utcMicros;  // the file's elapsed 0 in UTC
    CardEvent state;
    state.kind = CardEvent::Kind::kState;
    state.station = std::string(kStation);
    state.card = std::string(kCard);
    state.utcMicros = zero + 250'000;
    state.health = CardHealth::kSilent;
    state.before = CardHealth::kReading;
    state.slot = 2;
    CardEvent marker;
    marker.kind = CardEvent::Kind::kMarker;
    marker.station = std::string(kStation);
    marker.utcMicros = zero + 260'000;
    marker.text = "pump on";
    marker.source = "mqtt";
    CardEvent gap;
    gap.kind = CardEvent::Kind::kGap;
    gap.station = std::string(kStation);
    gap.card = std::string(kCard);
    gap.utcMicros = zero + 900'000;
    gap.fromUtcMicros = zero + 300'000;
    gap.toUtcMicros = zero + 800'000;
    gap.cause = "gone";
    {
        Collector collector(out_, {});
        collector.message(topicOf(kStation, "meta"), metaOf(kRun), kRun);
        collector.message(topicOf(kStation, "data"), dataOf(kRun, 1, 3), kRun);
        for (const CardEvent& event : {state, marker, gap}) {
            collector.message(topicOf(kStation, "events"), eventJson(event), kRun);
        }
        EXPECT_EQ(collector.dropped(), 0U);
        EXPECT_EQ(collector.table().at(0).state, "silent");
    }
    const hid_t file = H5Fopen(fileOf(kRun).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::string card = "/cards/SN%2F1/";
    EXPECT_EQ(column<uint64_t>(file, card + "states", "at_us", H5T_NATIVE_UINT64),
              std::vector<uint64_t>{250'000});
    EXPECT_EQ(column<uint32_t>(file, card + "states", "slot", H5T_NATIVE_UINT32),
              std::vector<uint32_t>{2});
    EXPECT_EQ(column<uint64_t>(file, "/markers", "elapsed_us", H5T_NATIVE_UINT64),
              std::vector<uint64_t>{260'000});
    EXPECT_EQ(column<int64_t>(file, "/markers", "utc_us", H5T_NATIVE_INT64),
              std::vector<int64_t>{marker.utcMicros});
    EXPECT_EQ(column<uint64_t>(file, card + "gaps", "from_us", H5T_NATIVE_UINT64),
              std::vector<uint64_t>{300'000});
    EXPECT_EQ(column<uint64_t>(file, card + "gaps", "to_us", H5T_NATIVE_UINT64),
              std::vector<uint64_t>{800'000});
    EXPECT_EQ(causes(file, card + "gaps"), std::vector<std::string>{"gone"});
    H5Fclose(file);
}

// A file that cannot be made (a file where the station's folder would be)
// is an error for the terminal; the other stations' files go on.
TEST_F(CollectorTest, AFileThatCannotBeMadeStopsThatCardAlone) {
    std::filesystem::create_directories(out_);
    { std::ofstream(out_ / kStation) << "in the way"; }
    Collector collector(out_, {});
    EXPECT_NO_THROW({
        collector.message(topicOf(kStation, "meta"), metaOf(kRun), kRun);
        collector.message(topicOf(kStation, "data"), dataOf(kRun, 1, 3), kRun);
        collector.message(topicOf("st2", "meta"), metaOf(kRun), kRun);
        collector.message(topicOf("st2", "data"), dataOf(kRun, 1, 3), kRun);
        collector.finish();
    });
    EXPECT_NE(collector.lastError().find(std::string(kStation)), std::string::npos)
        << collector.lastError();
    const std::vector<CollectedCard> table = collector.table();
    ASSERT_EQ(table.size(), 2U);
    EXPECT_EQ(table[0].blocks, 0U);
    EXPECT_EQ(table[0].file, "");
    EXPECT_EQ(readCard(out_ / "st2" / fileOf(kRun).filename()).numbers, range(1, 3));
}

// Only the stations asked for; the table shows each card's state and rate,
// "offline" while its station is.
TEST_F(CollectorTest, TableAndStations) {
    Collector collector(out_, {std::string(kStation)});
    collector.message(topicOf("other", "meta"), metaOf(kRun), kRun);
    collector.message(topicOf("other", "data"), dataOf(kRun, 1, 2), kRun);
    collector.message(topicOf(kStation, "status"), statusJson(true, "", "9.8.7", kRun), kRun);
    collector.message(topicOf(kStation, "meta"), metaOf(kRun), kRun);
    collector.message(topicOf(kStation, "stats"),
                      R"({"schema":1,"state":"reading","rate_hz":480.5})", kRun + 7);
    ASSERT_EQ(collector.table().size(), 1U);
    CollectedCard row = collector.table()[0];
    EXPECT_EQ(row.station, kStation);
    EXPECT_EQ(row.card, kCard);
    EXPECT_EQ(row.state, "reading");
    EXPECT_DOUBLE_EQ(row.reportsPerSecond, 480.5);
    EXPECT_EQ(row.lastSeenUtcMicros, kRun + 7);
    EXPECT_EQ(collector.stations(), (std::map<std::string, std::string>{{"st1", "online"}}));

    collector.message(topicOf(kStation, "status"), statusJson(false, "connection lost", "", kRun),
                      kRun + 8);
    EXPECT_EQ(collector.table()[0].state, "offline");
    EXPECT_EQ(collector.stations().at("st1"), "offline");
    EXPECT_EQ(collector.dropped(), 0U);
    collector.finish();
    EXPECT_EQ(files().size(), 1U);
}

}  // namespace
}  // namespace vorlan::cli::station

#endif
