// How fast the report path runs: frame test, CRC and record decoding per
// record kind, the CRC alone, and a whole GetZunData block through the
// simulated hidapi. A full-speed card delivers at most 1000 reports a
// second, sixteen cards 16000.
#include <benchmark/benchmark.h>

#include <vector>

#include "device/slot_table.hpp"
#include "frame_builders.hpp"
#include "hid_sim.hpp"
#include "input/frames.hpp"
#include "input/record_decoder.hpp"
#include "vorlan.h"

namespace {

using namespace vorlan;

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

void BM_FrameTestAndDecode(benchmark::State& state) {
    const auto frame = FrameOfKind(static_cast<uint8_t>(state.range(0)));
    std::vector<int32_t> values(96);
    std::array<int32_t, 5> info{};
    for (auto _ : state) {
        uint32_t fillLimit = 64;
        uint32_t advance = 0;
        if (IsAcceptedFrame(frame)) {
            advance = DecodeRecord(frame[2], frame, values, 0, info, fillLimit);
        }
        benchmark::DoNotOptimize(advance);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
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
    ->Arg(22);

void BM_CalcCrc16Over62Bytes(benchmark::State& state) {
    const auto frame = FrameOfKind(20);
    const std::span<const uint8_t> covered(frame.data(), 62);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CalcCrc16(covered));
    }
    state.SetBytesProcessed(state.iterations() * 62);
}
BENCHMARK(BM_CalcCrc16Over62Bytes);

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

}  // namespace

BENCHMARK_MAIN();
