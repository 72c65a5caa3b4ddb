// Two cards at once: discovery lists both, and reports and commands stay
// with their own card; then the second card goes and discovery finds one.
// Each scenario plugs card B in and finds both cards first.
#include "card_list_text.hpp"
#include "card_reports.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

// Plugs card B in beside card A, finds both and records which slot each
// card is in; slot 0 is closed first.
void FindTwoCards(Scenario& s, Rig& rig) {
    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice of slot 0");
    rig.cardB.PlugIn();
    s.ExpectEq(FindDevice(), 2, "FindDevice");
    const CardList list = CallFindZunDevice();
    s.ExpectEq(list.result, 2, "FindZunDevice");
    s.Expect(list.tailIntact, "FindZunDevice wrote behind the list");
    // Slots follow the order in which the system lists the cards.
    const std::string aFirst = ListEntry(rig.cardA) + ListEntry(rig.cardB);
    const std::string bFirst = ListEntry(rig.cardB) + ListEntry(rig.cardA);
    s.Expect(list.text == aFirst || list.text == bFirst,
             "card list \"" + Printable(list.text) + "\" does not hold both cards once");
    rig.slotOfA = list.text == bFirst ? 1 : 0;
    rig.slotOfB = 1 - rig.slotOfA;
    s.Note("list \"" + Printable(list.text) + "\"");
}

void DiscoveryOfTwoCards(Scenario& s, Rig& rig) {
    FindTwoCards(s, rig);
}

void ExpectNoOutput(Scenario& s, vcard::VirtualCard& card) {
    s.Expect(!card.WaitOutput(200ms), card.Identity().serial + " received another card's report");
}

void CardsKeptApart(Scenario& s, Rig& rig) {
    FindTwoCards(s, rig);
    vcard::VirtualCard* bySlot[2] = {&rig.cardA, &rig.cardB};
    if (rig.slotOfA == 1) {
        std::swap(bySlot[0], bySlot[1]);
    }
    for (std::uint16_t slot = 0; slot < 2; ++slot) {
        const std::uint64_t opens = bySlot[slot]->Opens();
        s.ExpectEq(OpenZunDevice(slot), int{slot}, "OpenZunDevice");
        s.Expect(bySlot[slot]->WaitOpened(opens, kReactionLimit),
                 "the card of a slot was not opened");
    }

    // The sensor is read from slot 0 only; reading one also sets report ID 0
    // for the parameter reports below.
    SendNow(*bySlot[0], {SensorFrameReading100(0x3C)});
    s.ExpectEq(CallZunSencer().result, 0x3C, "ZunSencer on the card of slot 0");

    const std::uint8_t data[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (std::uint16_t slot = 0; slot < 2; ++slot) {
        const auto code = static_cast<std::uint8_t>(0x44 + slot);
        s.ExpectEq(SetZunParam(slot, code, data), int{code}, "SetZunParam");
        const auto output = bySlot[slot]->WaitOutput(kReactionLimit);
        s.Expect(output && output->bytes.size() == 17 && output->bytes[0] == 0 &&
                     output->bytes[1] == slot && output->bytes[2] == code,
                 "parameter report of slot " + std::to_string(slot) + " missing or wrong");
        ExpectNoOutput(s, *bySlot[1 - slot]);
    }

    // Each card sends a report; each slot reads its own card's.
    const vcard::Report frame = vcard::SequencedFrame(36, 0x0B0B);
    const vcard::Report raw = PatternReport(0x0A, 0x00, 0xAA);
    SendNow(*bySlot[0], {raw});
    SendNow(*bySlot[1], {frame});
    const DataCall call = CallGetZunDataWithin(s, *bySlot[1], 1, 32, kSmallBlockDeadline);
    s.ExpectEq(call.result, int{frame[3]}, "GetZunData of slot 1");
    s.ExpectValues(std::span(call.values).first(32), vcard::SequenceValues(36, 0x0B0B),
                   "slot 1 values");
    const OnceCall once = CallGetZunOnce(0);
    s.ExpectValues(once.values, AsValues(raw), "slot 0 raw report");
    s.Note("card A in slot " + std::to_string(rig.slotOfA));
}

void SecondCardGone(Scenario& s, Rig& rig) {
    FindTwoCards(s, rig);
    s.ExpectEq(OpenZunDevice(0), 0, "OpenZunDevice of slot 0");
    s.ExpectEq(OpenZunDevice(1), 1, "OpenZunDevice of slot 1");
    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice of slot 0");
    s.ExpectEq(CloseZunDevice(1), 1, "CloseZunDevice of slot 1");
    rig.cardB.Unplug();
    const CardList list = CallFindZunDevice();
    s.ExpectEq(list.result, 1, "FindZunDevice");
    s.ExpectEq(Printable(list.text), Printable(ListEntry(rig.cardA)), "card list");
    const TimedResult open = CallOpenZunDevice(0);
    s.ExpectEq(open.result, 0, "OpenZunDevice of slot 0");
    ExpectPrompt(s, open.ms, "OpenZunDevice of slot 0");
}

}  // namespace

void RunTwoCardScenarios(Suite& suite, Rig& rig) {
    suite.Run("discovery of two cards", [&](Scenario& s) { DiscoveryOfTwoCards(s, rig); });
    suite.Run("two cards keep reports and commands apart",
              [&](Scenario& s) { CardsKeptApart(s, rig); });
    suite.Run("discovery after the second card is gone",
              [&](Scenario& s) { SecondCardGone(s, rig); });
}

}  // namespace e2e
