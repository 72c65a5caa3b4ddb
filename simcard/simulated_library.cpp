// Sets up the simulated cards when the simulated card library is loaded.
//
// The library's own code runs unchanged on top of the simulated hidapi; this
// file only plugs in the cards. Two environment variables, read once at load:
//   VORLAN_SIMULATED_CARDS     number of cards, 0 to 16 (default 1); any
//                              other value is named on stderr and replaced
//                              (by 16 above 16, else by the default)
//   VORLAN_SIMULATED_REALTIME  1: reads and pauses take as long as on a real
//                              card; otherwise they return at once
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "card_stream.hpp"
#include "hid_sim.hpp"

namespace vorlan::simcard {

namespace {

constexpr std::size_t kDefaultCards = 1;

// A setting that is not taken as it stands is said once, at load, so that a
// typing error does not pass for a run with the default.
std::size_t CardsWanted() {
    const char* text = std::getenv("VORLAN_SIMULATED_CARDS");
    if (text == nullptr || *text == '\0') {
        return kDefaultCards;
    }
    char* end = nullptr;
    errno = 0;
    const long wanted = std::strtol(text, &end, 10);
    const bool number = *end == '\0' && errno == 0 && (*text >= '0' && *text <= '9');
    if (number && wanted <= static_cast<long>(CardStreams::kMostCards)) {
        return static_cast<std::size_t>(wanted);
    }
    const std::size_t taken = number ? CardStreams::kMostCards : kDefaultCards;
    std::fprintf(stderr,
                 "libvorlan-simulated: VORLAN_SIMULATED_CARDS=%s is not a number of cards from 0 "
                 "to %zu; using %zu\n",
                 text, CardStreams::kMostCards, taken);
    return taken;
}

bool RealTimeWanted() {
    const char* text = std::getenv("VORLAN_SIMULATED_REALTIME");
    return text != nullptr && std::string(text) == "1";
}

const auto kLoadTime = std::chrono::steady_clock::now();

uint64_t WallClockMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - kLoadTime)
                                     .count());
}

struct SimulatedCards {
    SimulatedCards() {
        // A host may run for hours: closed handles are reused and writes
        // are not kept.
        sim::SetLongRunning(true);
        const bool realTime = RealTimeWanted();
        streams.PlugIn(CardsWanted(), realTime ? WallClockMs : nullptr);
        if (realTime) {
            // Every wait the library makes (the pause before a search, a
            // read waiting for its report) takes as long as it says.
            sim::SetClockListener([](uint64_t fromMs, uint64_t toMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(toMs - fromMs));
            });
        }
    }

    CardStreams streams;
};

SimulatedCards g_cards;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

}  // namespace vorlan::simcard

// This library carries its own copy of the C++ runtime (-static-libstdc++),
// and that copy sets aside a pool of about 72 KB for exceptions thrown when
// memory runs out. Nothing frees the pool, so a host that loads and unloads
// the library lost it with every unload. The runtime's own clean-up entry
// (the one memory checkers call at exit) frees it when the library goes.
namespace __gnu_cxx {
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
}

namespace {
[[gnu::destructor]] void ReleaseRuntimePool() {
    __gnu_cxx::__freeres();
}
}  // namespace
