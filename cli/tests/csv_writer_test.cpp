/*
 * Checks the CSV header and row against each other and against literal text, so that a column
 * added to one but not the other fails here.
 */
#include "csv_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vorlan::cli {
namespace {

TEST(CsvWriter, HeaderNamesEveryColumnOfTheRow) {
    EXPECT_EQ(csvHeader(2),
              "block,result,info_result,info_1,info_2,info_3,kind,tail_word_0,tail_word_1,"
              "tail_byte_0,tail_byte_1,value_0,value_1\n");

    const std::vector<int32_t> values(96);
    Block block;
    block.values = values;
    std::string row;
    appendCsvRow(block, row);
    // Eleven fixed columns and 96 values make 107 fields, so both lines must hold 106 commas.
    const auto commas = [](const std::string& line) {
        return std::count(line.begin(), line.end(), ',');
    };
    EXPECT_EQ(commas(row), commas(csvHeader(96)));
}

TEST(CsvWriter, RowHoldsEveryFieldInOrderAndAppends) {
    // 65535 must stay positive and the lowest int32_t must keep its sign and all its digits.
    const std::vector<int32_t> values = {0, 65535, -1, std::numeric_limits<int32_t>::min()};
    Block block;
    block.number = 12;
    block.result = 255;
    block.info = {1, 8, 3, 0, 34};
    block.tailWords = {65535, 1000};
    block.tailBytes = {7, 9};
    block.values = values;
    // The text already in the string must survive, because appendCsvRow adds to it.
    std::string row = "previous\n";
    appendCsvRow(block, row);
    EXPECT_EQ(row, "previous\n12,255,1,8,3,0,34,65535,1000,7,9,0,65535,-1,-2147483648\n");
}

}  // namespace
}  // namespace vorlan::cli
