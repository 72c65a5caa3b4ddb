// How fast the report path runs: frame test, CRC and record decoding per
// record kind, the CRC alone, and a whole GetZunData block through the
// simulated hidapi. A full-speed card delivers at most 1000 reports a
// second, sixteen cards 16000.
//
// Every figure is the median of several repetitions. The machines this runs
// on are shared, so besides the times the benchmark prints each kind's time
// as a ratio to the classic byte-table CRC-16/MODBUS over the same 62 bytes,
// measured in the same run: a ratio stays put when the machine is busy.
// --benchmark_enable_random_interleaving=true spreads the repetitions of
// all benchmarks over the run, which steadies the ratios further.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "device/slot_table.hpp"
#include "frame_builders.hpp"
#include "hid_sim.hpp"
#include "input/frames.hpp"
#include "input/record_decoder.hpp"
#include "vorlan.h"

namespace {

using namespace vorlan;

constexpr int kRepetitions = 9;
constexpr double kMinSeconds = 0.1;
constexpr const char* kAnchorName = "BM_ByteTableCrc16Over62Bytes";
constexpr const char* kFrameName = "BM_FrameTestAndDecode";

std::array<uint8_t, 64> FrameOfKind(uint8_t kind) {
    test::FrameFields f;
    f.kind = kind;
    for (std::size_t i = 0; i < f.payload.size(); ++i) {
        f.payload[i] = static_cast<uint8_t>(i * 29 + 3);
    }
    const auto bytes = test::AcquisitionFrame(f);
    std::array<uint8_t, 64> frame{};
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}

// The anchor: one table lookup per byte, as CRC-16/MODBUS is usually
// written (and as this library computed it before).
uint16_t ByteTableCrc16(std::span<const uint8_t> bytes) {
    const auto& table = detail::kCrc16Tables[0];
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ byte) & 0xFFU]);
    }
    return crc;
}

void BM_ByteTableCrc16Over62Bytes(benchmark::State& state) {
    const auto frame = FrameOfKind(20);
    const std::span<const uint8_t> covered(frame.data(), frame::kCrcCovered);
    for (auto _ : state) {
        benchmark::DoNotOptimize(covered.data());
        benchmark::DoNotOptimize(ByteTableCrc16(covered));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame::kCrcCovered));
}
BENCHMARK(BM_ByteTableCrc16Over62Bytes)
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ReportAggregatesOnly(true);

void BM_FrameTestAndDecode(benchmark::State& state) {
    const auto frame = FrameOfKind(static_cast<uint8_t>(state.range(0)));
    std::vector<int32_t> values(96);
    std::array<int32_t, 5> info{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.data());
        // As the acquisition loop applies what the record did.
        uint32_t fillLimit = 64;
        uint32_t advance = 0;
        if (IsAcceptedFrame(frame)) {
            const RecordOutcome record = DecodeRecord(frame, values, 0);
            advance = record.valuesWritten;
            fillLimit = record.fillLimit.value_or(fillLimit);
            info[2] = record.info2.value_or(frame[53]);
        }
        benchmark::DoNotOptimize(advance);
        benchmark::DoNotOptimize(fillLimit);
        benchmark::DoNotOptimize(info.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
// Every kind the card defines, and 22, a kind without values (frame test
// and CRC alone).
BENCHMARK(BM_FrameTestAndDecode)
    ->ArgName("kind")
    ->Arg(20)
    ->Arg(21)
    ->Arg(24)
    ->Arg(25)
    ->Arg(34)
    ->Arg(35)
    ->Arg(36)
    ->Arg(37)
    ->Arg(38)
    ->Arg(75)
    ->Arg(22)
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ReportAggregatesOnly(true);

void BM_CalcCrc16Over62Bytes(benchmark::State& state) {
    const auto frame = FrameOfKind(20);
    const std::span<const uint8_t> covered(frame.data(), frame::kCrcCovered);
    for (auto _ : state) {
        benchmark::DoNotOptimize(covered.data());
        benchmark::DoNotOptimize(CalcCrc16(covered));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame::kCrcCovered));
}
BENCHMARK(BM_CalcCrc16Over62Bytes)
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ReportAggregatesOnly(true);

// A block of 81920 values from kind-34 frames (24 values each): 3414
// reports per call, delivered by the simulator without any wait.
void BM_GetZunDataThroughSimulator(benchmark::State& state) {
    constexpr int kReports = 3414;
    const auto frame = test::AcquisitionFrame(34, 1, {1, 2, 3, 4});
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};
    for (auto _ : state) {
        state.PauseTiming();
        sim::Reset();
        State() = ProcessState{};
        const auto card = sim::AddCard();
        for (int i = 0; i < kReports; ++i) {
            sim::SendReport(card, frame);
        }
        OpenZunDevice(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            GetZunData(0, values.data(), 81920, info.data(), words.data(), bytes.data()));
    }
    state.SetItemsProcessed(state.iterations() * kReports);
    state.SetLabel("reports");
}
BENCHMARK(BM_GetZunDataThroughSimulator)->Unit(benchmark::kMillisecond);

// The console report, followed by each kind's median against the anchor's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto anchor = medians_.find(std::string(kAnchorName) + "/");
        if (anchor == medians_.end()) {
            return;
        }
        std::printf(
            "\nFrame test + CRC + decode per frame, median of %d runs, against the\n"
            "byte-table CRC-16/MODBUS over 62 bytes (%.1f ns in this run):\n",
            kRepetitions, anchor->second);
        std::printf("%-6s %8s %7s\n", "kind", "ns", "ratio");
        for (const auto& [name, ns] : medians_) {
            const std::string prefix = std::string(kFrameName) + "/kind:";
            if (name.rfind(prefix, 0) == 0) {
                std::printf("%-6s %8.1f %7.2f\n", name.substr(prefix.size()).c_str(), ns,
                            ns / anchor->second);
            }
        }
        const auto crc = medians_.find("BM_CalcCrc16Over62Bytes/");
        if (crc != medians_.end()) {
            std::printf("%-6s %8.1f %7.2f\n", "CRC", crc->second, crc->second / anchor->second);
        }
    }

  private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
