// The three output formats: every written value once, in order, and an
// empty cell, has_value 0 or null where a position holds no value.
#include "row_format.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <vector>

#include "errors.hpp"
#include "output.hpp"

namespace vorlan::cli {
namespace {

// A position or frame field holding this marker was not written; the expected rows show it as an
// empty cell, has_value 0 or null, so no test may use it as an ordinary value.
constexpr int32_t kNone = VORLAN_VALUE_UNWRITTEN;

// Gives the header and the rows of one block as one string, so a single comparison checks both.
// The block comes by value: setting its card text leaves the caller's block as it was for the next
// format.
std::string rowsOf(Format format, std::size_t widest, Block block, std::string_view card = "SN-7") {
    const RowFormatter formatter(format, widest);
    // The card text is made by the same formatter that appends the block, since quoting differs by
    // format: for json-lines it already carries its quotes, and append adds none around it.
    const std::string text = formatter.cardText(card);
    block.cardText = text;
    RowBuffer out;
    formatter.append(block, out);
    return formatter.header() + std::string(out.view());
}

TEST(RowFormat, EachFormatShowsValuesInOrderAndHolesAsHoles) {
    // The hole sits between two written values, so dropping or shifting it would show. The leading
    // 0 must stay apart from a hole, and -1 and the largest int32_t check the sign and the full
    // width.
    const std::vector<int32_t> values = {0, kNone, 65535, -1, std::numeric_limits<int32_t>::max()};
    Block block;
    block.slot = 3;
    block.number = 12;
    // The fraction keeps its leading zeros: 2'000'050 microseconds become 2.000050, not 2.50.
    block.elapsedMicros = 2'000'050;
    block.result = 255;
    // The first four entries go to info_result and info_1 to info_3, the fifth to kind, hence 34
    // in that column.
    block.info = {1, 8, 3, 0, 34};
    block.tailWords = {65535, 1000};
    block.tailBytes = {7, 9};
    block.values = values;

    struct Case {
        Format format;
        // The number of value columns in csv-wide. With 7 columns and 5 positions the row gets two
        // empty cells before the card; csv-long and json-lines are given the same 7 and still
        // write just the five positions.
        std::size_t widest;
        std::string expected;
    };
    const Case cases[] = {
        {Format::kCsvWide, 7,
         "block,slot,elapsed_s,result,info_result,info_1,info_2,info_3,kind,tail_word_0,"
         "tail_word_1,tail_byte_0,tail_byte_1,positions,value_0,value_1,value_2,value_3,value_4,"
         "value_5,value_6,card,gap_s,mark_0\n"
         "12,3,2.000050,255,1,8,3,0,34,65535,1000,7,9,5,0,,65535,-1,2147483647,,,SN-7,,0\n"},
        {Format::kCsvLong, 7,
         "block,slot,position,elapsed_s,value,has_value,card,gap_s\n"
         "12,3,0,2.000050,0,1,SN-7,\n"
         "12,3,1,2.000050,,0,SN-7,\n"
         "12,3,2,2.000050,65535,1,SN-7,\n"
         "12,3,3,2.000050,-1,1,SN-7,\n"
         "12,3,4,2.000050,2147483647,1,SN-7,\n"},
        {Format::kJsonLines, 7,
         R"({"block":12,"slot":3,"elapsed_s":2.000050,"result":255,"info_result":1,"info_1":8,)"
         R"("info_2":3,"info_3":0,"kind":34,"tail_word_0":65535,"tail_word_1":1000,)"
         R"("tail_byte_0":7,"tail_byte_1":9,"card":"SN-7","mark_0":0,"positions":5,)"
         R"("values":[0,null,65535,-1,2147483647]})"
         "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowsOf(c.format, c.widest, block), c.expected);
    }
}

// A block without a valid frame: the reader marked the frame fields before
// the call and the call wrote none of them (a marker report gave the tail
// bytes). They are empty, or null, never a number: the library would have
// left the block before's there. The columns stay where they are.
TEST(RowFormat, FrameFieldsTheCallDidNotWriteAreEmpty) {
    const std::vector<int32_t> values = {kNone, kNone};
    Block block;
    block.slot = 1;
    block.number = 3;
    block.elapsedMicros = 10;
    block.result = -1;
    // Five info fields and two tail words are marked, so the wide row has seven empty cells
    // between result -1 and tail byte 17. The second tail byte is a written 0 and has to appear as
    // 0.
    block.info.fill(kNone);
    block.tailWords.fill(kNone);
    block.tailBytes = {17, 0};
    block.values = values;

    struct Case {
        Format format;
        std::string expected;
    };
    const Case cases[] = {
        {Format::kCsvWide,
         "block,slot,elapsed_s,result,info_result,info_1,info_2,info_3,kind,tail_word_0,"
         "tail_word_1,tail_byte_0,tail_byte_1,positions,value_0,value_1,card,gap_s,mark_0\n"
         "3,1,0.000010,-1,,,,,,,,17,0,2,,,SN-7,,0\n"},
        {Format::kCsvLong,
         "block,slot,position,elapsed_s,value,has_value,card,gap_s\n"
         "3,1,0,0.000010,,0,SN-7,\n"
         "3,1,1,0.000010,,0,SN-7,\n"},
        {Format::kJsonLines,
         R"({"block":3,"slot":1,"elapsed_s":0.000010,"result":-1,"info_result":null,)"
         R"("info_1":null,"info_2":null,"info_3":null,"kind":null,"tail_word_0":null,)"
         R"("tail_word_1":null,"tail_byte_0":17,"tail_byte_1":0,"card":"SN-7","mark_0":0,)"
         R"("positions":2,"values":[null,null]})"
         "\n"},
    };
    for (const Case& c : cases) {
        // The width equals the block's two positions, so the two empty value cells in the wide row
        // are holes and not padding.
        EXPECT_EQ(rowsOf(c.format, 2, block), c.expected);
    }
}

TEST(RowFormat, WideRowsHaveAsManyCellsAsTheHeaderWhateverTheBlock) {
    // Counting commas stands in for counting cells. That works because the header and the row are
    // one line each and no cell here contains a comma; the card text is left unset.
    const auto commas = [](std::string_view line) {
        return std::count(line.begin(), line.end(), ',');
    };
    const RowFormatter formatter(Format::kCsvWide, 1007);
    const std::string header = formatter.header();
    // The sizes run from a block of no positions, where the value cells are padding throughout, to
    // one that fills the 1007 columns exactly and needs none.
    for (const std::size_t size : {0, 1, 960, 1007}) {
        const std::vector<int32_t> values(size, 5);
        Block block;
        block.values = values;
        RowBuffer out;
        formatter.append(block, out);
        EXPECT_EQ(commas(out.view()), commas(header)) << size << " positions";
    }
}

// A read that failed inside the call leaves 1 at position 0, and the
// result does not say so: each format flags that 1, and only that one.
TEST(RowFormat, AOneAtPositionZeroIsFlaggedAsAPossibleFailureMark) {
    // Both lists contain a 1 away from position 0, so a formatter that flagged by value alone
    // would fail on either of them.
    const std::vector<int32_t> marked = {1, 1, 4096};
    const std::vector<int32_t> plain = {4096, 1, 1};
    Block block;
    block.values = marked;
    // The wide row ends in the card, an empty gap_s and mark_0, here "SN-7,,1".
    EXPECT_NE(rowsOf(Format::kCsvWide, 3, block).find(",,1\n"), std::string::npos);
    // csv-long has no mark_0 column, so the flag is has_value 2 at position 0. The value 1 is
    // still written, and the equal value at position 1 keeps has_value 1.
    EXPECT_NE(rowsOf(Format::kCsvLong, 3, block)
                  .find("\n0,0,0,0.000000,1,2,SN-7,\n"
                        "0,0,1,0.000000,1,1,SN-7,\n"),
              std::string::npos);
    EXPECT_NE(rowsOf(Format::kJsonLines, 3, block).find(R"("mark_0":1)"), std::string::npos);
    block.values = plain;
    EXPECT_NE(rowsOf(Format::kCsvWide, 3, block).find(",,0\n"), std::string::npos);
    // The card is part of the searched text so that the 2 can only be a has_value cell; position 2
    // also puts a 2 in the row.
    EXPECT_EQ(rowsOf(Format::kCsvLong, 3, block).find(",2,SN-7"), std::string::npos);
    EXPECT_NE(rowsOf(Format::kJsonLines, 3, block).find(R"("mark_0":0)"), std::string::npos);
}

TEST(RowFormat, AGapIsOneRowOfItsLengthWithTheHeadersCells) {
    const auto commas = [](std::string_view line) {
        return std::count(line.begin(), line.end(), ',');
    };
    struct Case {
        Format format;
        std::string expected;
    };
    // A gap has no frame: in the wide row ten empty cells follow the time, positions is 0 and the
    // three value cells are empty. Its mark_0 is empty too, not 0, and json-lines leaves out the
    // frame fields and mark_0.
    const Case cases[] = {
        {Format::kCsvWide, "0,4,12.500000,,,,,,,,,,,0,,,,SN-7,2.250000,\n"},
        {Format::kCsvLong, "0,4,,12.500000,,0,SN-7,2.250000\n"},
        {Format::kJsonLines, R"({"block":0,"slot":4,"elapsed_s":12.500000,"card":"SN-7",)"
                             R"("gap_s":2.250000,"positions":0,"values":[]})"
                             "\n"},
    };
    for (const Case& c : cases) {
        const RowFormatter formatter(c.format, 3);
        const std::string text = formatter.cardText("SN-7");
        RowBuffer out;
        // The initializer goes by field order: slot 4, card text, then elapsed time and gap length
        // in microseconds, which come out as 12.500000 and 2.250000.
        formatter.appendGap({4, text, 12'500'000, 2'250'000, {}}, out);
        EXPECT_EQ(out.view(), c.expected);
        // The header of json-lines is empty, so there is no cell count to compare.
        if (c.format != Format::kJsonLines) {
            EXPECT_EQ(commas(out.view()), commas(formatter.header()));
        }
    }
}

TEST(RowFormat, ACardsNameCannotBreakARow) {
    struct Case {
        std::string_view name;
        const char* csv;
        const char* json;
    };
    // In CSV a comma or a double quote puts the name in quotes, with inner quotes doubled. Line
    // ends become \x0a and \x0d, so a row stays one line, and a backslash is left alone. JSON
    // escapes the quote, the backslash and the line ends.
    const Case cases[] = {
        {"A1B2", "A1B2", R"("A1B2")"},
        {"/dev/hidraw3", "/dev/hidraw3", R"("/dev/hidraw3")"},
        {"1-2:1.0,x", R"("1-2:1.0,x")", R"("1-2:1.0,x")"},
        {"say \"hi\"", R"("say ""hi""")", R"("say \"hi\"")"},
        {"line\nend\r", R"(line\x0aend\x0d)", R"("line\u000aend\u000d")"},
        {"back\\slash", R"(back\slash)", R"("back\\slash")"},
        {"", "", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowFormatter(Format::kCsvWide, 4).cardText(c.name), c.csv) << c.name;
        EXPECT_EQ(RowFormatter(Format::kCsvLong, 4).cardText(c.name), c.csv) << c.name;
        EXPECT_EQ(RowFormatter(Format::kJsonLines, 4).cardText(c.name), c.json) << c.name;
    }
}

TEST(RowFormat, ParsesTheThreeNames) {
    EXPECT_EQ(parseFormat("csv-wide"), Format::kCsvWide);
    EXPECT_EQ(parseFormat("csv-long"), Format::kCsvLong);
    EXPECT_EQ(parseFormat("json-lines"), Format::kJsonLines);
    // A shared beginning is not enough: "csv" could mean two formats and gives no value.
    EXPECT_EQ(parseFormat("csv"), std::nullopt);
}

TEST(RowBuffer, NumbersAsToCharsWritesThem) {
    // The values sit on both sides of the steps in digit count, where a digit is most easily lost.
    // The two minimums have no positive counterpart in their own type, so negating them first
    // would overflow.
    for (const int64_t value :
         {int64_t{0}, int64_t{9}, int64_t{10}, int64_t{99}, int64_t{100}, int64_t{999},
          int64_t{1000}, int64_t{9999}, int64_t{10000}, int64_t{65535}, int64_t{99999},
          int64_t{100000}, int64_t{-1}, int64_t{-99999}, int64_t{INT32_MIN}, int64_t{INT32_MAX},
          INT64_MIN}) {
        char buffer[kNumberDigits];
        // putNumber returns the end of what it wrote, and the string is built from that range; no
        // terminating zero is relied on.
        EXPECT_EQ(std::string(buffer, putNumber(buffer, value)), std::to_string(value));
        // The same number is also passed as an int32_t where it fits. INT64_MIN is skipped, as
        // narrowing would change it.
        if (value >= INT32_MIN && value <= INT32_MAX) {
            const auto narrow = static_cast<int32_t>(value);
            EXPECT_EQ(std::string(buffer, putNumber(buffer, narrow)), std::to_string(value));
        }
    }
}

// A buffer that never grew has no data at all, nor has an empty view:
// appending nothing to it (the empty header of json-lines), a block of no
// positions, a consume, or handing it to the output gives memcpy and
// memmove no null pointer, which the sanitizer build stops at.
TEST(RowBuffer, NothingAppendedToNothingIsNoBytes) {
    for (const Format format : kFormatsNamed) {
        const RowFormatter formatter(format, 0);
        RowBuffer rows;
        rows.consume(0);
        // Consuming more than the buffer holds has to leave it empty; the size check below would
        // show a wrong length.
        rows.consume(1);
        rows.append(std::string_view{});
        rows.append(formatter.header());
        EXPECT_EQ(rows.size(), formatter.header().size());
        RowBuffer none;
        formatter.append(Block{}, none);
        // csv-long writes a row per position, so a block without positions gives none, while the
        // other two formats still write their one row.
        const std::size_t blockRows = format == Format::kCsvLong ? 0 : 1;
        EXPECT_EQ(std::count(none.view().begin(), none.view().end(), '\n'), blockRows);
    }
    // This buffer did grow and was then emptied: consume(4) takes the four bytes of the row, and
    // the empty calls after it must bring nothing back.
    RowBuffer rows;
    rows.append("1,2\n");
    rows.consume(4);
    rows.consume(0);
    rows.append("");
    EXPECT_EQ(rows.view(), "");

    // Nothing taken writes nothing: the file is not even created.
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "vorlan-nothing-taken.csv";
    // A file left by an earlier run would make the check at the end fail.
    std::filesystem::remove(path);
    Output output(path.string());
    RowBuffer never;
    output.take(never);
    output.take(std::string_view{});
    output.finish();
    EXPECT_FALSE(std::filesystem::exists(path));
}

#ifndef _WIN32
// A pipe whose reader went away (| head -1): the write sees EPIPE, not a
// SIGPIPE that would end this process, and the output says so by
// OutputClosed, which the tool ends on quietly.
TEST(OutputTest, APipeWhoseReaderWentAwayIsOutputClosed) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe(ends.data()), 0);
    ::close(ends[0]);
    // The output takes a path, so the write end is named through /dev/fd. The read end is closed
    // by now, which leaves the pipe without a reader.
    Output output("/dev/fd/" + std::to_string(ends[1]));
    // This stands outside the try block: the closed pipe is expected to show at the flush, not
    // when the bytes are taken.
    output.take(std::string_view("block\n"));
    try {
        output.flush();
        ADD_FAILURE() << "a write to a closed pipe went through";
    } catch (const OutputClosed& closed) {
        EXPECT_EQ(closed.code(), kExitOutputClosed);
    }
    ::close(ends[1]);
}
#endif

TEST(RowBuffer, SecondsKeepEveryMicrosecond) {
    // The fraction has six digits in each case: 999'999 is not rounded up to a second, and 61
    // seconds are not split into minutes.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0.000000"}, {1, "0.000001"}, {999'999, "0.999999"}, {61'000'000, "61.000000"}};
    for (const auto& [micros, text] : cases) {
        char buffer[40];
        EXPECT_EQ(std::string(buffer, putSeconds(buffer, micros)), text);
    }
}

}  // namespace
}  // namespace vorlan::cli
