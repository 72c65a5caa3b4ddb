// The command-line emulator vorlan-vcard as a user runs it: found by
// discovery, its numbered frames decoded, the parameter report it receives
// printed, with card A unplugged.
#include "block_stream.hpp"
#include "card_list_text.hpp"
#include "child_process.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "stopwatch.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

const vcard::CardIdentity kCliCard{.name = "vorlan vcard cli", .serial = "VC-E2E-CLI"};

void CommandLineCard(Scenario& s, Rig& rig) {
    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice of card A");
    rig.cardA.Unplug();
    ChildProcess card({rig.vcardProgram, "--kind", "34", "--rate", "1000", "--name", kCliCard.name,
                       "--serial", kCliCard.serial});

    CardList list;
    for (const Stopwatch watch; watch.Ms() < 5000 && list.result != 1;) {
        std::this_thread::sleep_for(20ms);
        list = CallFindZunDevice();
    }
    s.ExpectEq(list.result, 1, "FindZunDevice with the command-line card");
    s.ExpectEq(Printable(list.text), Printable("," + kCliCard.name + "\r"), "card list");
    s.ExpectEq(OpenZunDevice(0), 0, "OpenZunDevice");

    // It streams numbered kind-34 frames (24 values) once opened: a block of
    // 64 positions takes its first three.
    const DataCall call = CallGetZunData(0, 64);
    s.ExpectEq(call.result, 2, "GetZunData result, the number of the third frame");
    s.ExpectEq(FramesInOrder(call.values, 34, 3), 3U, "numbered frames in order");

    const std::uint8_t data[14] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                   0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};
    s.ExpectEq(SetZunParam(0, 0x55, data), 0x55, "SetZunParam");
    s.ExpectEq(CloseZunDevice(0), 1, "CloseZunDevice");
    std::this_thread::sleep_for(300ms);  // it prints output reports every 20 ms

    s.ExpectEq(card.Terminate(), 0, "exit status of vorlan-vcard on SIGTERM");
    const std::string output = card.Output();
    const std::string printed = " 00 55 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d\n";
    s.Expect(output.find(printed) != std::string::npos &&
                 output.find("output 17 bytes:") != std::string::npos,
             "vorlan-vcard did not print the parameter report; it printed: " + output);
}

}  // namespace

void RunCommandLineCardScenarios(Suite& suite, Rig& rig) {
    suite.Run("vorlan-vcard found, streamed and commanded",
              [&](Scenario& s) { CommandLineCard(s, rig); });
}

}  // namespace e2e
