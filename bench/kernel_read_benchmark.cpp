// What the kernel's side of a report read costs, as a yardstick for the
// library's own time per report. On Linux, hidapi's hid_read_timeout is a
// poll() of the hidraw node followed by a read() of one report; a pipe
// carrying 64-byte reports goes through the same two system calls, so its
// cost stands in for hidraw's (hidraw adds its own locking and a copy from
// its queue, and the USB side runs on top: a lower bound, not the whole).
//
// Two cases:
//   - QueuedReport: the report is already there, as when the host fell
//     behind and the kernel's queue holds reports;
//   - WokenPerReport: the reader sleeps in poll() until a writer thread
//     sends the report, as at 1000 reports a second when the library waits
//     for every report. The reader also writes a one-byte token to release
//     the writer, one more system call than a hidraw reader makes.
// CPU time is the reader thread's own.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::size_t kReportSize = 64;
constexpr int kQueued = 512;  // 32 KiB: fits a pipe's 64 KiB buffer

struct Pipe {
    std::array<int, 2> fds{-1, -1};
    Pipe() {
        if (pipe(fds.data()) != 0) {
            std::abort();
        }
    }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    [[nodiscard]] int ReadEnd() const { return fds[0]; }
    [[nodiscard]] int WriteEnd() const { return fds[1]; }
};

bool PollAndRead(int fd, std::array<uint8_t, kReportSize>& report) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 1000) != 1) {
        return false;
    }
    return read(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
}

void BM_PollAndReadQueuedReport(benchmark::State& state) {
    const Pipe reports;
    std::array<uint8_t, kReportSize> report{};
    int queued = 0;
    for (auto _ : state) {
        if (queued == 0) {
            state.PauseTiming();
            for (int i = 0; i < kQueued; ++i) {
                if (write(reports.WriteEnd(), report.data(), report.size()) !=
                    static_cast<ssize_t>(report.size())) {
                    std::abort();
                }
            }
            queued = kQueued;
            state.ResumeTiming();
        }
        if (!PollAndRead(reports.ReadEnd(), report)) {
            state.SkipWithError("read failed");
            break;
        }
        --queued;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reports");
}
BENCHMARK(BM_PollAndReadQueuedReport)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PollAndReadWokenPerReport(benchmark::State& state) {
    const Pipe reports;
    const Pipe tokens;
    std::thread writer([&] {
        std::array<uint8_t, kReportSize> report{};
        uint8_t token = 0;
        // A token of 1 asks for a report, 0 ends the thread.
        while (read(tokens.ReadEnd(), &token, 1) == 1 && token == 1) {
            if (write(reports.WriteEnd(), report.data(), report.size()) !=
                static_cast<ssize_t>(report.size())) {
                std::abort();
            }
        }
    });
    std::array<uint8_t, kReportSize> report{};
    const uint8_t more = 1;
    for (auto _ : state) {
        if (write(tokens.WriteEnd(), &more, 1) != 1 || !PollAndRead(reports.ReadEnd(), report)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    const uint8_t stop = 0;
    if (write(tokens.WriteEnd(), &stop, 1) != 1) {
        std::abort();
    }
    writer.join();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reports");
}
BENCHMARK(BM_PollAndReadWokenPerReport)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
