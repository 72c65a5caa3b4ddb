// CSV rows of the read command: one row per block of GetZunData.
#ifndef VORLAN_CLI_CSV_WRITER_HPP
#define VORLAN_CLI_CSV_WRITER_HPP

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vorlan::cli {

// What one GetZunData call gave.
struct Block {
    uint64_t number = 0;  // counted from 1
    int32_t result = 0;
    std::array<int32_t, 5> info{};  // result byte, info bytes 1 to 3, record kind
    std::array<int32_t, 2> tailWords{};
    std::array<int32_t, 2> tailBytes{};
    std::span<const int32_t> values;  // the effective count of positions
};

// "block,result,info_result,...,value_0,...,value_<n-1>\n"
std::string csvHeader(std::size_t valueCount);

// The row of a block, ending in "\n". Appends to row, so that one buffer
// serves every block of a run.
void appendCsvRow(const Block& block, std::string& row);

}  // namespace vorlan::cli

#endif
