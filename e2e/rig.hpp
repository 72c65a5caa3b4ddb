// The emulated cards the scenarios run against, and helpers for feeding
// them reports at the right moment.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "library_calls.hpp"
#include "report.hpp"
#include "suite.hpp"
#include "virtual_card.hpp"

namespace e2e {

using namespace std::chrono_literals;

// How long a scenario waits for the kernel or the library to react before it
// calls the reaction missing.
inline constexpr auto kReactionLimit = 3000ms;
// How long a small GetZunData block may take: its reports are all queued, or
// at most one read times out.
inline constexpr auto kSmallBlockDeadline = 3000ms;

struct Rig {
    vcard::VirtualCard cardA{{.name = "vorlan vcard A", .serial = "VC-E2E-A"}};
    vcard::VirtualCard cardB{{.name = "vorlan vcard B", .serial = "VC-E2E-B"}};
    std::string vcardProgram;   // the command-line emulator
    std::uint16_t slotOfA = 0;  // as the last two-card discovery listed them
    std::uint16_t slotOfB = 1;
};

// Sends the reports back to back. The host must have the card open, or the
// kernel drops them; throws when no host opens it within the reaction limit.
void SendNow(vcard::VirtualCard& card, const std::vector<vcard::Report>& reports);

// Sends the reports at one per millisecond, for runs longer than the 64
// reports a hidraw reader queues; returns when all are sent, false when the
// card was not open or refused one. Safe to run on a helper thread.
bool SendPaced(vcard::VirtualCard& card, const std::vector<vcard::Report>& reports);

// Sends the reports as soon as a host opens the card anew after this object
// was made; for calls that open the card themselves. Gives up after ten
// seconds or on destruction.
class SendOnOpen {
  public:
    SendOnOpen(vcard::VirtualCard& card, std::vector<vcard::Report> reports);
    // True once the card was opened and the reports went out.
    [[nodiscard]] bool Sent() const { return sent_.load(); }

  private:
    std::atomic<bool> sent_{false};
    std::jthread thread_;
};

// Closes every slot (which drops whatever a slot's reader had queued), finds
// the cards anew and opens slot 0.
void ResetLibrary();

// The state every scenario starts from: card A plugged in and alone, slot 0
// open on it, nothing queued.
void StartWithSlot0OpenOnCardA(Rig& rig);

// GetZunData with a deadline. A call whose frames went missing or were
// rejected waits a second for each position left, far longer than any
// scenario should; past the deadline the card is unplugged, which makes the
// call's reads fail and ends it, then plugged in again and the library reset.
// Such an overrun fails the scenario.
DataCall CallGetZunDataWithin(Scenario& s, vcard::VirtualCard& card, std::uint16_t slot,
                              std::uint32_t count, std::chrono::milliseconds deadline);

}  // namespace e2e
