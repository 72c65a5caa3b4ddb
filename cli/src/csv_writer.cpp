/*
 * Formats blocks as CSV text in memory, leaving the writing to the caller. Header and rows list
 * their columns separately, so a field added to one needs the same place in the other. The
 * header's valueCount must equal the size of each block's values for the columns to line up.
 */
#include "csv_writer.hpp"

#include <charconv>

namespace vorlan::cli {

namespace {

template <typename Number>
void appendField(Number value, std::string& row) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 24 digits hold every 64-bit number
    row += ',';
    // to_chars writes no terminating NUL, so end alone marks where the digits stop.
    row.append(digits, end);
}

}  // namespace

std::string csvHeader(std::size_t valueCount) {
    std::string header =
        "block,result,info_result,info_1,info_2,info_3,kind,"
        "tail_word_0,tail_word_1,tail_byte_0,tail_byte_1";
    for (std::size_t i = 0; i < valueCount; ++i) {
        header += ",value_";
        header += std::to_string(i);
    }
    header += '\n';
    return header;
}

void appendCsvRow(const Block& block, std::string& row) {
    // row may already hold earlier rows, so the comma to drop is at start, not at index 0.
    const std::size_t start = row.size();
    appendField(block.number, row);
    row.erase(start, 1);  // no comma before the first field
    appendField(block.result, row);
    for (const int32_t field : block.info) {
        appendField(field, row);
    }
    for (const int32_t field : block.tailWords) {
        appendField(field, row);
    }
    for (const int32_t field : block.tailBytes) {
        appendField(field, row);
    }
    for (const int32_t value : block.values) {
        appendField(value, row);
    }
    row += '\n';
}

}  // namespace vorlan::cli
