// Hdf5Recording on made-up blocks, read back with HDF5's own C library:
// holes across blocks, the frame fields no frame wrote, gaps, states and
// markers, and a file that exists.
#include "hdf5_recording.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "errors.hpp"

namespace vorlan::cli {
namespace {

// In a block's values this marks a hole; in its frame fields, one that no frame wrote.
constexpr int32_t kNo = VORLAN_VALUE_UNWRITTEN;

class Hdf5RecordingTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time off each other's file.
        path_ = std::filesystem::temp_directory_path() /
                ("vorlan-hdf5-test-" + std::to_string(getpid()) + ".h5");
        // A file left by an earlier run would make the constructor refuse the name.
        std::filesystem::remove(path_);
        // The serial number holds both characters that a group name must escape, so each test that
        // reads the card's tables also goes through the escaped group, SN%2F1%25.
        description_.cards = {{"SN/1%", 3, "SN/1%", "/dev/hidraw7", "Maker", "Card"}};
        description_.count = 8;
        description_.layout = plainLayout(2);
        description_.version = "9.8.7";
        description_.startUtcMicros = 1'798'920'000'123'456;
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_;
    RecordingDescription description_;
};

// Reads one field of every row of a table (a compound of one member).
template <typename T>
std::vector<T> column(hid_t file, const std::string& table, const char* field, hid_t type) {
    const hid_t dataset = H5Dopen2(file, table.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    const auto rows = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    std::vector<T> out(rows);
    // Without a field name the dataset holds plain values and is read by the type as given. With
    // one, a compound of that single member is enough: HDF5 matches compound members by name and
    // leaves out the others, so the rows land packed in out. T must therefore have exactly the
    // size of type.
    hid_t memType = type;
    if (field != nullptr) {
        memType = H5Tcreate(H5T_COMPOUND, H5Tget_size(type));
        H5Tinsert(memType, field, 0, type);
    }
    // An empty table has nothing to read, and an empty vector's data() may be null.
    if (rows > 0) {
        EXPECT_GE(H5Dread(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()), 0);
    }
    // Only the compound made here is closed. The type stays the caller's, and is often one of
    // HDF5's predefined types, which must not be closed.
    if (field != nullptr) {
        H5Tclose(memType);
    }
    H5Sclose(space);
    H5Dclose(dataset);
    return out;
}

// Reads one text field of every row through a buffer of size bytes per row. The size must hold the
// longest text expected, since HDF5 cuts a longer one to fit without reporting an error.
std::vector<std::string> texts(hid_t file, const std::string& table, const char* field,
                               std::size_t size) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    // Null padding lets a text fill all its bytes. A null-terminated type would give up the last
    // byte to the terminator.
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    // HDF5 does not convert between character sets, so the type in memory has to name UTF-8 as the
    // file does.
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hid_t dataset = H5Dopen2(file, table.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    const auto rows = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    std::vector<char> bytes(rows * size);
    const hid_t memType = H5Tcreate(H5T_COMPOUND, size);
    H5Tinsert(memType, field, 0, type);
    if (rows > 0) {
        EXPECT_GE(H5Dread(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
    }
    std::vector<std::string> out;
    for (std::size_t row = 0; row < rows; ++row) {
        const char* at = bytes.data() + row * size;
        // A text that fills its field has no terminator, so the search for its end must stop at
        // size.
        out.emplace_back(at, strnlen(at, size));
    }
    H5Tclose(memType);
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(dataset);
    return out;
}

// Makes a block as valid frames leave it, except that the tail bytes stay unwritten. The elapsed
// time follows from the number, so block 2 is at 2000 µs, and the kind goes last in info.
Block blockOf(uint64_t number, std::span<const int32_t> values, int32_t kind) {
    Block block;
    block.number = number;
    block.elapsedMicros = number * 1000;
    block.result = 1;
    block.info = {1, 8, 3, 0, kind};
    block.tailWords = {static_cast<int32_t>(number), 1000};
    block.tailBytes = {kNo, kNo};
    block.values = values;
    return block;
}

TEST_F(Hdf5RecordingTest, HolesRunAcrossBlocksAndValuesStayDense) {
    const std::array<int32_t, 5> first = {5, kNo, 7, kNo, kNo};
    // 40000 is too large for a signed 16-bit value and -3 does not fit an unsigned one, so the
    // stored type must be wider than either.
    const std::array<int32_t, 4> second = {kNo, 40000, -3, kNo};
    const std::array<int32_t, 2> third = {kNo, kNo};  // a block of no frame
    {
        Hdf5Recording recording(path_.string(), description_);
        // The pair after the block is its steady time and its UTC time, read back below as
        // steady_us and utc_us.
        recording.block(0, blockOf(1, first, 34), {100, 1'000});
        recording.block(0, blockOf(2, second, 75), {200, 2'000});
        Block empty = blockOf(3, third, kNo);
        empty.info = {kNo, kNo, kNo, kNo, kNo};
        empty.result = -1;
        recording.block(0, empty, {300, 3'000});
        recording.finish();
    }
    // The recording was finished and destroyed at the end of the inner scope, so the file is
    // opened for reading with no writer left on it.
    const hid_t file = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::string card = "/cards/SN%2F1%25/";
    EXPECT_EQ(column<int32_t>(file, card + "values", nullptr, H5T_NATIVE_INT32),
              (std::vector<int32_t>{5, 7, 40000, -3}));
    // The run of positions 3 to 5 crosses from the first block into the
    // second, and the third block's two join the second's last.
    EXPECT_EQ(column<uint64_t>(file, card + "holes", "position", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{1, 3, 8}));
    EXPECT_EQ(column<uint64_t>(file, card + "holes", "length", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{1, 3, 3}));
    // Positions count the holes too: the blocks hold 5, 4 and 2 of them, so they start at 0, 5 and
    // 9.
    EXPECT_EQ(column<uint64_t>(file, card + "blocks", "first_position", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{0, 5, 9}));
    // This index counts stored values only. The first block stores 5 and 7, so the second starts
    // at 2; the third stores nothing and points just past the last value, at 4.
    EXPECT_EQ(column<uint64_t>(file, card + "blocks", "first_value", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{0, 2, 4}));
    // The tables must agree: 5 + 4 + 2 = 11 positions, less the 1 + 3 + 3 = 7 in holes, leaves the
    // 4 stored values.
    EXPECT_EQ(column<uint32_t>(file, card + "blocks", "positions", H5T_NATIVE_UINT32),
              (std::vector<uint32_t>{5, 4, 2}));
    EXPECT_EQ(column<int32_t>(file, card + "blocks", "result", H5T_NATIVE_INT32),
              (std::vector<int32_t>{1, 1, -1}));
    EXPECT_EQ(column<int64_t>(file, card + "blocks", "utc_us", H5T_NATIVE_INT64),
              (std::vector<int64_t>{1'000, 2'000, 3'000}));
    EXPECT_EQ(column<uint64_t>(file, card + "blocks", "steady_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{100, 200, 300}));
    EXPECT_EQ(column<uint64_t>(file, card + "blocks", "elapsed_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{1000, 2000, 3000}));
    // info[4], the kind: none where no frame wrote it.
    const hsize_t five = 5;
    // info is a single member of five integers, so the type in memory must be an array as well;
    // its 20 bytes match one std::array element of the result.
    const hid_t infoType = H5Tarray_create2(H5T_NATIVE_INT32, 1, &five);
    const auto info = column<std::array<int32_t, 5>>(file, card + "blocks", "info", infoType);
    H5Tclose(infoType);
    ASSERT_EQ(info.size(), 3U);
    EXPECT_EQ(info[1][4], 75);
    EXPECT_EQ(info[2][4], kNo);
    H5Fclose(file);
}

// Chunks written out while they fill, then whole: the values over three
// chunks, the block table over two.
TEST_F(Hdf5RecordingTest, ChunksWrittenOutWhileTheyFill) {
    std::vector<int32_t> values(100'000);
    uint64_t number = 0;
    {
        Hdf5Recording recording(path_.string(), description_);
        for (int round = 0; round < 7; ++round) {
            for (int i = 0; i < 100; ++i) {
                ++number;
                for (std::size_t j = 0; j < values.size(); ++j) {
                    // Each value depends on its block and its place in it, so rows that were lost,
                    // doubled or moved show up: block 1 starts 7, 8, 9 and block 2 starts 14, 15,
                    // 16.
                    values[j] = static_cast<int32_t>((number * 7 + j) % 65536);
                }
                // One long block and 99 short ones make 100,297 values a round, so each writeOut
                // comes at a different fill of the values.
                const std::size_t size = i == 0 ? values.size() : 3;
                recording.block(0, blockOf(number, std::span(values).first(size), 34), {number, 0});
            }
            // Recording goes on after this, so rows added later must join those already written
            // out without replacing them.
            recording.writeOut();
        }
        recording.finish();
    }
    const hid_t file = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::string card = "/cards/SN%2F1%25/";
    const auto numbers = column<uint64_t>(file, card + "blocks", "number", H5T_NATIVE_UINT64);
    ASSERT_EQ(numbers.size(), 700U);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_EQ(numbers[i], i + 1);
    }
    const auto stored = column<int32_t>(file, card + "values", nullptr, H5T_NATIVE_INT32);
    ASSERT_EQ(stored.size(), 7 * (100'000 + 99 * 3U));
    std::size_t at = 0;
    for (uint64_t block = 1; block <= 700; ++block) {
        // The long blocks opened each round. Numbers start at 1, so they are 1, 101 and so on up
        // to 601, the ones that leave 1 when divided by 100.
        const std::size_t size = block % 100 == 1 ? 100'000 : 3;
        for (std::size_t j = 0; j < size; ++j, ++at) {
            ASSERT_EQ(stored[at], static_cast<int32_t>((block * 7 + j) % 65536)) << at;
        }
    }
    H5Fclose(file);
}

TEST_F(Hdf5RecordingTest, GapsStatesAndMarkersAreRows) {
    // A marker's text is cut to its 1024 bytes before a character that
    // does not fit whole.
    const std::string longText = std::string(1023, 'a') + "\xC3\xA9";
    {
        Hdf5Recording recording(path_.string(), description_);
        Gap gap;
        gap.slot = 3;
        // A gap is given by its end and length but stored as from and to: 5,000,000 - 1,500,000 =
        // 3,500,000.
        gap.endMicros = 5'000'000;
        gap.lengthMicros = 1'500'000;
        gap.cause = "reader-ended";
        recording.gap(0, gap);
        // The new state comes first and the one before it second. Slot 4 differs from the 3 in the
        // card's description, so the row must take it from the change, and at_us takes the last
        // number, 3,500.
        recording.stateChanged(0, {CardHealth::kGone, CardHealth::kReading, 4, 3'000, 3'500});
        recording.marker({2'500'000, {77, 1'798'920'002'000'000}, "valve open \xC3\xA9", "stdin"});
        recording.marker({2'600'000, {78, 1'798'920'002'100'000}, longText, "page"});
        recording.finish();
    }
    const hid_t file = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::string card = "/cards/SN%2F1%25/";
    EXPECT_EQ(column<uint64_t>(file, card + "gaps", "from_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{3'500'000}));
    EXPECT_EQ(column<uint64_t>(file, card + "gaps", "to_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{5'000'000}));
    EXPECT_EQ(texts(file, card + "gaps", "cause", 16), (std::vector<std::string>{"reader-ended"}));
    EXPECT_EQ(texts(file, card + "states", "state", 12), (std::vector<std::string>{"gone"}));
    EXPECT_EQ(texts(file, card + "states", "before", 12), (std::vector<std::string>{"reading"}));
    EXPECT_EQ(column<uint32_t>(file, card + "states", "slot", H5T_NATIVE_UINT32),
              (std::vector<uint32_t>{4}));
    EXPECT_EQ(column<uint64_t>(file, card + "states", "at_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{3'500}));
    // Markers belong to no card: marker() takes no card index, and their table sits at the root.
    // The long text is 1025 bytes; a cut at 1024 would keep the first byte of its last character
    // alone, so 1023 remain.
    EXPECT_EQ(texts(file, "/markers", "text", 1024),
              (std::vector<std::string>{"valve open \xC3\xA9", std::string(1023, 'a')}));
    EXPECT_EQ(texts(file, "/markers", "source", 32), (std::vector<std::string>{"stdin", "page"}));
    EXPECT_EQ(column<int64_t>(file, "/markers", "utc_us", H5T_NATIVE_INT64),
              (std::vector<int64_t>{1'798'920'002'000'000, 1'798'920'002'100'000}));
    EXPECT_EQ(column<uint64_t>(file, "/markers", "elapsed_us", H5T_NATIVE_UINT64),
              (std::vector<uint64_t>{2'500'000, 2'600'000}));
    H5Fclose(file);
}

TEST_F(Hdf5RecordingTest, ATakenNameIsRefusedUnlessTruncating) {
    // The temporary stream closes at the end of this statement, so the 7 bytes are in the file
    // before the recording tries the name.
    std::ofstream(path_) << "earlier";
    try {
        Hdf5Recording recording(path_.string(), description_);
        FAIL() << "an existing file was written over";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), kExitOutputFailed);
        EXPECT_NE(std::string(error.what()).find("exists"), std::string::npos) << error.what();
    }
    // Still the 7 bytes of "earlier": the refusal has to come before anything is truncated.
    EXPECT_EQ(std::filesystem::file_size(path_), 7U);
    // The file the caller made itself (the panel's, new in its folder).
    Hdf5Recording recording(path_.string(), description_, true);
    // No block was recorded, yet finishing must still leave a file that HDF5 recognises.
    recording.finish();
    EXPECT_GT(recording.bytes(), 7U);
    // The call returns 0 for a file of another format and a negative value on failure, so only a
    // positive result will do.
    EXPECT_GT(H5Fis_hdf5(path_.c_str()), 0);
}

// HDF5 reads a slash as a step into a subgroup. The percent has to be escaped too, or "a/b" and a
// serial number that already reads "a%2Fb" would share one group.
TEST(Hdf5GroupName, EscapesThePercentAndTheSlash) {
    EXPECT_EQ(hdf5GroupName("SIM-0001"), "SIM-0001");
    EXPECT_EQ(hdf5GroupName("/dev/hidraw0"), "%2Fdev%2Fhidraw0");
    EXPECT_EQ(hdf5GroupName("50%/x"), "50%25%2Fx");
}

}  // namespace
}  // namespace vorlan::cli
