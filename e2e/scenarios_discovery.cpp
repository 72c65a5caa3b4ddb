// Discovery, the card list, opening, closing and reopening, with one card.
#include "card_list_text.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

// The slot is closed first, so that the card being open at the end could only come from discovery.
void DiscoveryOfOneCard(Scenario& s, Rig& rig) {
    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice of slot 0");
    s.Expect(rig.cardA.WaitClosed(kReactionLimit), "the card was not closed");
    s.ExpectEq(FindDevice(), 1, "FindDevice");
    const CardList list = CallFindZunDevice();
    s.ExpectEq(list.result, 1, "FindZunDevice");
    // The list holds control characters such as a carriage return, so both sides go through
    // Printable before they are compared.
    s.ExpectEq(Printable(list.text), Printable(ListEntry(rig.cardA)), "card list");
    s.Expect(list.tailIntact, "FindZunDevice wrote behind the list");
    s.Expect(!rig.cardA.IsOpen(), "discovery opened the card");
    s.Note("list \"" + Printable(list.text) + "\" from " + rig.cardA.HidrawNode());
}

// Opens slot 0 three times: at once after discovery (0), on the emptied slot (-1), and with a
// pause and search (0). Each open depends on the state the calls before it left.
void OpenCloseReopen(Scenario& s, Rig& rig) {
    vcard::VirtualCard& card = rig.cardA;
    // From a discovery of the card, closed.
    CloseZunDevice(0);
    s.ExpectEq(FindDevice(), 1, "FindDevice");
    // Taken before the open, so that WaitOpened looks for an open beyond this count.
    std::uint64_t opens = card.Opens();
    const TimedResult open = CallOpenZunDevice(0);
    s.ExpectEq(open.result, 0, "OpenZunDevice after discovery");
    ExpectPrompt(s, open.ms, "OpenZunDevice after discovery");
    s.Expect(card.WaitOpened(opens, kReactionLimit), "the card was not opened");

    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice of the open slot");
    s.Expect(card.WaitClosed(kReactionLimit), "the card was not closed");
    // Closing gives 1 for a slot that was open and 0 for one already closed.
    s.ExpectEq(CloseZunDevice(0), 0, "second CloseZunDevice");

    // The closed slot holds no card; saying so asks the next open to search.
    const TimedResult empty = CallOpenZunDevice(0);
    // This failure is a needed step: without it the next open would not search and would fail in
    // its place.
    s.ExpectEq(empty.result, -1, "OpenZunDevice of the closed slot");
    ExpectPrompt(s, empty.ms, "OpenZunDevice of the closed slot");

    // Counted afresh, or the first open would already satisfy the wait below.
    opens = card.Opens();
    const TimedResult reopen = CallOpenZunDevice(0);
    s.ExpectEq(reopen.result, 0, "OpenZunDevice after the search");
    // Only this open searches, so only here is the pause expected; the two before it must return
    // promptly.
    ExpectPause(s, reopen.ms, "OpenZunDevice after the search");
    s.Expect(card.WaitOpened(opens, kReactionLimit), "the card was not opened again");
    s.Note("reopen with search " + Millis(reopen.ms));
}

}  // namespace

void RunDiscoveryScenarios(Suite& suite, Rig& rig) {
    suite.Run("discovery of one card", [&](Scenario& s) { DiscoveryOfOneCard(s, rig); });
    suite.Run("open, close, reopen", [&](Scenario& s) { OpenCloseReopen(s, rig); });
}

}  // namespace e2e
