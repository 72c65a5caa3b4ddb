// A host program of the simulated card library, for the tests of what the
// library does at load and on the wall clock (load_test.sh).
//
//   load_probe cards      prints the number of cards FindDevice finds
//   load_probe clock MS   reads blocks of 960 values for MS milliseconds after
//                         the first block and prints how long the first call
//                         took, then the last frame's number and the
//                         milliseconds since the program started
#include <vorlan.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const auto kStart = std::chrono::steady_clock::now();

long MsSinceStart() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - kStart)
                                 .count());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "cards") {
        std::printf("%d\n", static_cast<int>(FindDevice()));
        return 0;
    }
    if (what != "clock" || argc != 3) {
        std::fprintf(stderr, "usage: load_probe cards | clock MS\n");
        return 2;
    }
    const long readFor = std::strtol(argv[2], nullptr, 10);
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> words{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> bytes{};
    const auto block = [&] {
        return GetZunData(0, values.data(), 960, info.data(), words.data(), bytes.data());
    };
    if (block() != 1) {
        return 1;
    }
    const long firstCall = MsSinceStart();
    while (MsSinceStart() < firstCall + readFor) {
        if (block() != 1) {
            return 1;
        }
    }
    std::printf("%ld %d %ld\n", firstCall, static_cast<int>(words[0]), MsSinceStart());
    return 0;
}
