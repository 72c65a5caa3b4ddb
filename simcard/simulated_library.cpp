// Sets up the simulated cards when the simulated card library is loaded.
//
// The library's own code runs unchanged on top of the simulated hidapi; this
// file only plugs in the cards. Three environment variables, read once at
// load (README.md, "A simulated card", says what they take):
//   VORLAN_SIMULATED_CARDS   number of cards, 0 to 16 (default 1)
//   VORLAN_SIMULATED_CLOCK   real (default): reports, pauses and time-outs
//                            take the card's real time; virtual: no wait
//                            takes any time (tests, benchmarks)
//   VORLAN_SIMULATED_FAULTS  faults of single cards (faults.hpp)
// A setting that is not taken as it stands is said on stderr, once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "card_stream.hpp"
#include "faults.hpp"
#include "hid_sim.hpp"
#include "settings.hpp"

namespace vorlan::simcard {

namespace {

void Complain(const std::string& complaint) {
    if (!complaint.empty()) {
        std::fprintf(stderr, "libvorlan-simulated: %s\n", complaint.c_str());
    }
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
        const CardsSetting cards = ParseCards(std::getenv("VORLAN_SIMULATED_CARDS"));
        Complain(cards.complaint);
        const ClockSetting clock = ParseClock(std::getenv("VORLAN_SIMULATED_CLOCK"));
        Complain(clock.complaint);
        const FaultPlan faults = ParseFaults(std::getenv("VORLAN_SIMULATED_FAULTS"), cards.cards);
        for (const std::string& complaint : faults.complaints) {
            Complain(complaint);
        }
        const bool realTime = clock.clock == Clock::real;
        if (realTime) {
            // Every wait the library makes (the pause before a search, a
            // read waiting for its report) lasts until the wall clock says
            // so. The deadline is counted from load, not from the wait's
            // start, so the time a sleep oversleeps is never added up: report
            // k stays due at millisecond k however long a run lasts.
            sim::SetClockListener([](uint64_t /*fromMs*/, uint64_t toMs) {
                std::this_thread::sleep_until(kLoadTime + std::chrono::milliseconds(toMs));
            });
        }
        streams.PlugIn(cards.cards, faults, realTime ? WallClockMs : nullptr);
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
// A sanitized build links the process's shared runtime instead, whose pool
// is not this library's to free.
#if defined(VORLAN_OWN_CXX_RUNTIME)
namespace __gnu_cxx {
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
}

namespace {
[[gnu::destructor]] void ReleaseRuntimePool() {
    __gnu_cxx::__freeres();
}
}  // namespace
#endif
