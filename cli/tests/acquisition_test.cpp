// The acquisition loop against a scripted library: what each GetZunData
// call writes is given, and the rows must show exactly that, in order, with
// the positions no value was written to visible as such.
#include "acquisition.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "count_rule.hpp"
#include "errors.hpp"

namespace vorlan::cli {
namespace {

struct ScriptedCall {
    // Runs of consecutive values: (first position, first value, length).
    std::vector<std::array<int32_t, 3>> runs;
    int32_t result = 1;
    int32_t kind = 34;
};

struct Script {
    std::vector<ScriptedCall> calls;
    std::size_t next = 0;
    std::vector<uint32_t> counts;  // the count of each call
    std::vector<uint16_t> slots;   // the slot of each call
    std::vector<uint16_t> opened;  // the slots opened
    bool unmarkedOnEntry = false;  // some element was not VORLAN_VALUE_UNWRITTEN
};
Script g_script;  // NOLINT: the library's functions are plain pointers

int32_t fakeOpen(uint16_t slot) {
    g_script.opened.push_back(slot);
    return slot;
}

int32_t fakeGetZunData(uint16_t slot, int32_t* values, uint32_t count, int32_t* info,
                       int32_t* tailWords, int32_t* /*tailBytes*/) {
    for (std::size_t i = 0; i < valuesWritable(count); ++i) {
        g_script.unmarkedOnEntry |= values[i] != VORLAN_VALUE_UNWRITTEN;
    }
    g_script.counts.push_back(count);
    g_script.slots.push_back(slot);
    const ScriptedCall& call = g_script.calls.at(g_script.next++);
    for (const auto& [first, value, length] : call.runs) {
        for (int32_t j = 0; j < length; ++j) {
            values[first + j] = value + j;
        }
    }
    info[0] = call.result;
    info[4] = call.kind;
    tailWords[0] = static_cast<int32_t>(g_script.next);
    return call.result;
}

LibraryTable fakeLibrary() {
    LibraryTable table;
    table.openZunDevice = fakeOpen;
    table.getZunData = fakeGetZunData;
    return table;
}

class Acquisition : public ::testing::Test {
  protected:
    void SetUp() override {
        g_script = {};
        path_ = std::filesystem::temp_directory_path() /
                ("vorlan-cli-acq-" + std::to_string(getpid()) + ".csv");
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Runs the plan to its end and returns the rows.
    std::string run(const AcquisitionPlan& plan, Format format = Format::kCsvLong) {
        Output output(path_.string());
        const std::atomic<bool> stop{false};
        AcquisitionStatus status;
        const RowFormatter formatter(format, valuesWritable(plan.count));
        acquire(fakeLibrary(), plan, formatter, output, stop, status);
        output.finish();
        return contents();
    }
    [[nodiscard]] std::string contents() const {
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path path_;
};

// "position:value" for each row of csv-long, "position:-" for a hole; one
// block per line.
std::string positionsOf(const std::string& csvLong) {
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
        if (fields.size() == 5) {
            fields.emplace_back();  // getline drops a last empty cell
        }
        if (fields[0] != block && !block.empty()) {
            out += "\n";
        }
        block = fields[0];
        out += (out.empty() || out.back() == '\n' ? "" : " ") + fields[2] + ":" +
               (fields[5] == "1" ? fields[4] : "-");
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
    const Case cases[] = {
        {"a marker report between two frames: position 2 holds no value",
         4,
         {{{{0, 10, 2}, {3, 20, 2}}}},
         "0:10 1:11 2:- 3:20 4:21"},
        {"the last frame writes past the fill limit: those values are kept",
         4,
         {{{{0, 100, 6}}}, {{{0, 200, 6}}}},
         "0:100 1:101 2:102 3:103 4:104 5:105\n0:200 1:201 2:202 3:203 4:204 5:205"},
        {"waits that ran out at the end of the block",
         32,
         {{{{0, 1, 3}}}},
         "0:1 1:2 2:3 3:- 4:- 5:- 6:- 7:- 8:- 9:- 10:- 11:- 12:- 13:- 14:- 15:- 16:- 17:- 18:- "
         "19:- 20:- 21:- 22:- 23:- 24:- 25:- 26:- 27:- 28:- 29:- 30:- 31:-"},
        {"a block that writes less than the one before shows none of the old values",
         4,
         {{{{0, 7, 4}}}, {{{1, 9, 1}}}},
         "0:7 1:8 2:9 3:10\n0:- 1:9 2:- 3:-"},
        {"a kind-38 frame sets the fill limit to 32 whatever the count",
         96,
         {{{{0, 1, 36}}, 1, 38}},
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 12:13 13:14 14:15 15:16 16:17 "
         "17:18 18:19 19:20 20:21 21:22 22:23 23:24 24:25 25:26 26:27 27:28 28:29 29:30 30:31 "
         "31:32 32:33 33:34 34:35 35:36"},
        {"a value of 0 is a value", 4, {{{{0, 0, 1}, {2, 0, 2}}}}, "0:0 1:- 2:0 3:1"},
    };
    for (const Case& c : cases) {
        g_script = {};
        g_script.calls = c.calls;
        AcquisitionPlan plan{{0}, c.count, c.calls.size(), std::nullopt};
        EXPECT_EQ(positionsOf(run(plan)), c.expected) << c.what;
        EXPECT_FALSE(g_script.unmarkedOnEntry) << c.what << ": values not marked before a call";
        EXPECT_EQ(g_script.counts, std::vector<uint32_t>(c.calls.size(), c.count)) << c.what;
    }
}

TEST_F(Acquisition, SeveralCardsAreOpenedFirstAndReadRoundRobin) {
    g_script.calls = std::vector<ScriptedCall>(6, {{{0, 1, 48}}});
    const AcquisitionPlan plan{{2, 0, 5}, kRoundRobinCount, 2, std::nullopt};
    const std::string rows = run(plan, Format::kCsvWide);
    EXPECT_EQ(g_script.opened, (std::vector<uint16_t>{2, 0, 5}));
    EXPECT_EQ(g_script.slots, (std::vector<uint16_t>{2, 0, 5, 2, 0, 5}));
    std::istringstream lines(rows);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> blockAndSlot;
    while (std::getline(lines, line)) {
        blockAndSlot.push_back(line.substr(0, 3));
    }
    EXPECT_EQ(blockAndSlot, (std::vector<std::string>{"1,2", "1,0", "1,5", "2,2", "2,0", "2,5"}));
}

TEST_F(Acquisition, AFailedCallKeepsTheRowsBeforeItWhole) {
    g_script.calls = {{{{0, 1, 4}}}, {{}, -1}};
    const AcquisitionPlan plan{{0}, 4, 2, std::nullopt};
    try {
        run(plan);
        ADD_FAILURE() << "a block without a valid frame was taken";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), kExitCardError);
    }
    EXPECT_EQ(positionsOf(contents()), "0:1 1:2 2:3 3:4");
}

TEST(CountRule, TheLibrarysRuleWithANoteOrARefusal) {
    struct Case {
        uint64_t requested;
        uint32_t positions;  // 0: refused
        bool note;
    };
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
        EXPECT_EQ(!reading.note.empty(), c.note) << c.requested;
        if (c.note) {
            EXPECT_NE(reading.note.find("reads " + std::to_string(c.positions) + " positions"),
                      std::string::npos)
                << reading.note;
        }
    }
    try {
        readCount(2097152, "read");
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("2097152 would read 4"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vorlan::cli
