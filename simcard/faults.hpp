// Faults a simulated card shows on request, so that a host program's fault
// handling can be tried without hardware:
//
//   VORLAN_SIMULATED_FAULTS="CARD:FAULT[;CARD:FAULT...]"
//
// CARD is a card's number, 0 to 15 (its place at load), FAULT one of
//   silent@T+D     the card sends no report from T for D seconds
//   unplug@T+D     the card is unplugged at T and plugged back D later
//   readfail@T+D   reads of the card fail in that window
//   writefail@T+D  writes to the card fail in that window
//   badcrc=N       every Nth report has a wrong CRC
//   unlisted=N     every Nth report is a frame of a kind the card does not list
// T and D are decimal seconds on the card's clock, counted from load; without
// "+D" a window lasts for good.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "settings.hpp"

namespace vorlan::simcard {

inline constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

// Milliseconds [fromMs, toMs) of the card's clock.
struct Window {
    uint64_t fromMs = 0;
    uint64_t toMs = kForever;

    [[nodiscard]] bool Holds(uint64_t ms) const { return ms >= fromMs && ms < toMs; }
};

// Windows of one fault, sorted, none overlapping or touching another.
class Windows {
  public:
    void Add(Window window);
    [[nodiscard]] bool Holds(uint64_t ms) const;
    // The first millisecond from `ms` on outside every window (kForever if
    // a window lasts for good).
    [[nodiscard]] uint64_t FirstOutside(uint64_t ms) const;
    // The start of the first window that begins after `ms` (kForever if none).
    [[nodiscard]] uint64_t NextStartAfter(uint64_t ms) const;
    // How many windows have ended by `ms`.
    [[nodiscard]] std::size_t EndedBy(uint64_t ms) const;
    // The first start or end of a window after `ms` (kForever if none).
    [[nodiscard]] uint64_t NextEdgeAfter(uint64_t ms) const;
    [[nodiscard]] bool Empty() const { return windows_.empty(); }

  private:
    std::vector<Window> windows_;
};

struct CardFaults {
    Windows silent;
    Windows unplugged;
    Windows readsFail;
    Windows writesFail;
    uint64_t badCrcEvery = 0;    // 0: none
    uint64_t unlistedEvery = 0;  // 0: none

    [[nodiscard]] bool Any() const {
        return !silent.Empty() || !unplugged.Empty() || !readsFail.Empty() || !writesFail.Empty() ||
               badCrcEvery != 0 || unlistedEvery != 0;
    }
};

struct FaultPlan {
    std::array<CardFaults, kMostCards> cards{};
    // One line for stderr per entry that is not taken.
    std::vector<std::string> complaints;
};

// `cards` is the number of cards plugged in: an entry for a card beyond
// them is named and ignored, as is an entry that does not parse.
FaultPlan ParseFaults(const char* text, std::size_t cards);

}  // namespace vorlan::simcard
