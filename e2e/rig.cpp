/*
 * Feeds reports to the emulated cards and brings cards and library back to a known state between
 * scenarios. Reports go out at once, at a steady rate, or from a thread that waits for the host to
 * open the card. The first two wait for the card to be open before sending.
 */
#include "rig.hpp"

#include <future>
#include <stdexcept>

#include "paced_sender.hpp"
#include "vorlan.h"

namespace e2e {

// The kernel tells the card about an open through an event that its pump
// thread may not have handled yet when the opening call returns: wait a bit.
void SendNow(vcard::VirtualCard& card, const std::vector<vcard::Report>& reports) {
    if (!card.WaitOpen(kReactionLimit)) {
        throw std::runtime_error(card.Identity().serial + " is not open on the host side");
    }
    for (const vcard::Report& report : reports) {
        if (!card.Send(report)) {
            throw std::runtime_error(card.Identity().serial + " could not send a report");
        }
    }
}

bool SendPaced(vcard::VirtualCard& card, const std::vector<vcard::Report>& reports) {
    if (!card.WaitOpen(kReactionLimit)) {
        return false;
    }
    vcard::PacedSender sender(card, 1000, [&](std::uint64_t n) -> std::optional<vcard::Report> {
        return n < reports.size() ? std::optional(reports[n]) : std::nullopt;
    });
    // At 1000 reports per second 500 reports take 500 ms; they get 1000 ms plus the reaction
    // limit.
    sender.WaitFinished(std::chrono::milliseconds(2 * reports.size()) + kReactionLimit);
    return sender.Sent() == reports.size();
}

SendOnOpen::SendOnOpen(vcard::VirtualCard& card, std::vector<vcard::Report> reports) {
    // Read before the thread starts, so an open that comes right after the constructor is not
    // missed.
    const std::uint64_t opensBefore = card.Opens();
    thread_ = std::jthread(
        [this, &card, opensBefore, reports = std::move(reports)](const std::stop_token& stop) {
            // At most 200 waits of 50 ms, about 10 s. A stop request is noticed between waits.
            for (int waited = 0; waited < 200 && !stop.stop_requested(); ++waited) {
                if (card.WaitOpened(opensBefore, 50ms)) {
                    for (const vcard::Report& report : reports) {
                        card.Send(report);
                    }
                    sent_ = true;
                    return;
                }
            }
        });
}

// The order matters: old handles are closed, then the cards are searched anew, then slot 0 is
// opened from the fresh list.
void ResetLibrary() {
    for (std::uint16_t slot = 0; slot < 3; ++slot) {
        CloseZunDevice(slot);
    }
    FindDevice();
    OpenZunDevice(0);
}

void StartWithSlot0OpenOnCardA(Rig& rig) {
    // Card B has to be gone before the search, or it could take slot 0.
    if (rig.cardB.Plugged()) {
        rig.cardB.Unplug();
    }
    if (!rig.cardA.Plugged()) {
        rig.cardA.PlugIn();
    }
    ResetLibrary();
}

DataCall CallGetZunDataWithin(Scenario& s, vcard::VirtualCard& card, std::uint16_t slot,
                              std::uint32_t count, std::chrono::milliseconds deadline) {
    std::future<DataCall> call =
        std::async(std::launch::async, [=] { return CallGetZunData(slot, count); });
    if (call.wait_for(deadline) == std::future_status::ready) {
        return call.get();
    }
    // Unplugging makes the call's reads fail, and get() waits for it to end before the card
    // returns. The library still holds the old node then, hence the reset.
    card.Unplug();
    DataCall cut = call.get();
    card.PlugIn();
    ResetLibrary();
    s.Fail("GetZunData(count " + std::to_string(count) + ") still ran after " +
           std::to_string(deadline.count()) + " ms; ended by unplugging the card");
    return cut;
}

}  // namespace e2e
