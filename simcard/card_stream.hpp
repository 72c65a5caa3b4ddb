// Feeds a simulated card's reads from the card model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hid_sim.hpp"

namespace vorlan::simcard {

class CardStreams {
  public:
    static constexpr std::size_t kMostCards = 16;

    // Plugs in `cards` cards (at most 16) named as simulated, each streaming
    // from the model. `clockMs`, when given, is a clock the virtual one
    // catches up with before each read (the wall clock in real-time mode).
    void PlugIn(std::size_t cards, uint64_t (*clockMs)() = nullptr);

    // Queues the card's next report for a read of `length` bytes. The
    // stream runs on the clock: report k is due at millisecond k. What a
    // card sent while nobody read waits as in the kernel's queue of an open
    // hidraw node, up to the newest 64 reports; older ones are gone, as on
    // a real card whose host was busy elsewhere.
    void Feed(sim::CardId id, std::size_t length, uint64_t nowMs);

  private:
    std::array<uint64_t, kMostCards> nextFrame_{};
    uint64_t (*clockMs_)() = nullptr;
};

}  // namespace vorlan::simcard
