// Reads blocks through a card library loaded at run time, as a host
// program does, and prints how many reports a second GetZunData took in.
//
//   vorlan_simulated_reads LIBRARY [BLOCKS]
//
// LIBRARY is meant to be the simulated card library (libvorlan-simulated.so),
// which answers every read at once: the figure is then the time the library
// and the simulated card spend per report. Loading the library by path lets
// one build of this program time two builds of the library side by side.
// Each block is 81920 values of kind-34 frames, 3414 reports or a few more
// (the card's markers); the reports are counted from the positions the
// block wrote and left unwritten.
#include <dlfcn.h>
#include <vorlan.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using GetZunDataFunction = int32_t (*)(uint16_t, int32_t*, uint32_t, int32_t*, int32_t*, int32_t*);

constexpr uint32_t kBlockValues = VORLAN_FILL_LIMIT_MAX;
constexpr uint32_t kValuesPerFrame = 24;  // the simulated card's kind-34 frames

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LIBRARY [BLOCKS]\n", argv[0]);
        return 2;
    }
    const long blocks = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 200;
    // The figure is the library's time per report, not the card's: the
    // simulated card answers at once on its virtual clock, unless the
    // caller asked for another.
    setenv("VORLAN_SIMULATED_CLOCK", "virtual", 0);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto getZunData = reinterpret_cast<GetZunDataFunction>(dlsym(library, "GetZunData"));
    if (getZunData == nullptr) {
        std::fprintf(stderr, "no GetZunData in %s\n", argv[1]);
        return 1;
    }

    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> words{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> bytes{};
    // The first call opens the card (and waits out the card search's pause
    // on the virtual clock): not timed.
    if (getZunData(0, values.data(), kBlockValues, info.data(), words.data(), bytes.data()) < 0) {
        std::fprintf(stderr, "no card\n");
        return 1;
    }

    long reports = 0;
    std::chrono::steady_clock::duration spent{};
    double cpuSeconds = 0;
    for (long block = 0; block < blocks; ++block) {
        std::fill(values.begin(), values.end(), VORLAN_VALUE_UNWRITTEN);
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        getZunData(0, values.data(), kBlockValues, info.data(), words.data(), bytes.data());
        spent += std::chrono::steady_clock::now() - start;
        cpuSeconds += CpuSeconds() - cpuStart;
        // A marker leaves one position unwritten; a frame writes 24.
        const auto written = std::count_if(values.begin(), values.end(),
                                           [](int32_t v) { return v != VORLAN_VALUE_UNWRITTEN; });
        const auto markers =
            std::count(values.begin(), values.begin() + kBlockValues, VORLAN_VALUE_UNWRITTEN);
        reports += written / kValuesPerFrame + markers;
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    // The last figure is what scripts read: reports per second of CPU time,
    // which time the machine gives to other processes does not lower.
    std::printf(
        "%ld reports in %ld blocks, %.3f s (%.0f reports/s) of wall time in GetZunData, "
        "%.3f s of CPU time: %.0f reports/s\n",
        reports, blocks, seconds, static_cast<double>(reports) / seconds, cpuSeconds,
        static_cast<double>(reports) / cpuSeconds);
    dlclose(library);
    return 0;
}
