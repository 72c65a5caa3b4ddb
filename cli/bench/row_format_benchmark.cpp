// How fast the tool turns a block into text: csv-wide and csv-long rows of
// a full block (81920 values of 16 bits), beside the way rows were built
// before, a std::string grown field by field, measured in the same run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "row_format.hpp"

namespace {

using vorlan::cli::Block;
using vorlan::cli::Format;
using vorlan::cli::RowBuffer;
using vorlan::cli::RowFormatter;

constexpr std::size_t kValues = 81920;

std::vector<int32_t> blockValues() {
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> value(0, 65535);
    std::vector<int32_t> values(kValues);
    for (int32_t& v : values) {
        v = value(random);
    }
    return values;
}

void formatted(benchmark::State& state, Format format) {
    const std::vector<int32_t> values = blockValues();
    Block block;
    block.number = 1;
    block.values = values;
    const RowFormatter formatter(format, kValues + 47);
    RowBuffer out;
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop
        out.clear();
        formatter.append(block, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.view().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_CsvWideBlock(benchmark::State& state) {
    formatted(state, Format::kCsvWide);
}
void BM_CsvLongBlock(benchmark::State& state) {
    formatted(state, Format::kCsvLong);
}
void BM_JsonLinesBlock(benchmark::State& state) {
    formatted(state, Format::kJsonLines);
}

// The anchor: each number formatted into a small array, then appended.
void BM_StringAppendBlock(benchmark::State& state) {
    const std::vector<int32_t> values = blockValues();
    std::string row;
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop
        row.clear();
        for (const int32_t value : values) {
            char digits[24];
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
            row += ',';
            row.append(digits, end);
        }
        row += '\n';
        bytes += row.size();
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_StringAppendBlock);
BENCHMARK(BM_CsvWideBlock);
BENCHMARK(BM_CsvLongBlock);
BENCHMARK(BM_JsonLinesBlock);

}  // namespace

BENCHMARK_MAIN();
