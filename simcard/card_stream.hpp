// The simulated cards on the simulated hidapi: each streams from the card
// model, shows the faults asked of it, and keeps the reports a host has not
// read yet as the kernel does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "faults.hpp"
#include "hid_sim.hpp"

namespace vorlan::simcard {

class CardStreams {
  public:
    static constexpr std::size_t kMostCards = simcard::kMostCards;
    // hidraw keeps this many unread reports per open device; a report that
    // arrives while the queue is full is dropped.
    static constexpr std::size_t kKernelQueue = 64;

    // Plugs in `cards` cards (at most 16), card n (from 0) with the path
    // "simulated:<n+1>" and the serial number "SIM-<n+1>" in four digits,
    // each streaming from the model and showing its faults from `faults`.
    // `clockMs`, when given, is the wall clock (milliseconds since load)
    // that the virtual one is brought up to at every call.
    void PlugIn(std::size_t cards, const FaultPlan& faults = {}, uint64_t (*clockMs)() = nullptr);

    // Brings the cards to what their faults say at the current time: called
    // at the start of every simulated hidapi call.
    void Update();

    // Queues the card's next report for a read of `length` bytes. Report k
    // is due at millisecond k of the card's clock.
    void Feed(sim::CardId id, std::size_t length, uint64_t nowMs);

    // A card's path while it is plugged in for the `plugIn`-th time (from
    // 1): a card plugged back comes with a new path, as a new hidraw node.
    static std::string PathOf(std::size_t card, std::size_t plugIn);

  private:
    struct Card {
        CardFaults faults;
        sim::CardId simId = 0;
        std::size_t plugIn = 1;
        // The kernel's queue of the device opened last: frame numbers.
        std::array<uint64_t, kKernelQueue> queue{};
        std::size_t queueHead = 0;
        std::size_t queued = 0;
        uint64_t nextArrivalMs = 0;  // reports from here on have not been looked at
        int opensSeen = 0;
    };

    sim::CardId AddToSimulator(std::size_t card);
    void TakeArrivals(Card& card, uint64_t nowMs);
    void SendFrame(Card& card, std::size_t number, uint64_t frame);

    std::vector<Card> cards_;
    std::vector<std::size_t> cardOfSimId_;  // card number of each simulator card
    bool anyFaults_ = false;
    // Until then no card is plugged in or out, nor do its reads or writes
    // begin or stop failing.
    uint64_t nextChangeMs_ = 0;
    uint64_t (*clockMs_)() = nullptr;
};

}  // namespace vorlan::simcard
