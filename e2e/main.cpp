// vorlan-e2e: drives libvorlan.so through its exported functions against
// emulated cards on the kernel's uhid interface, one line per scenario.
//
// usage: vorlan-e2e [--vcard PATH-OF-vorlan-vcard]
// Needs /dev/uhid with hid-generic loaded (see run-qemu.sh); exits 77 when
// it cannot create a card, 1 when a scenario failed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "scenarios.hpp"

namespace {

constexpr int kSkipped = 77;

std::string DefaultVcardProgram(const char* argv0) {
    const std::filesystem::path here = std::filesystem::path(argv0).parent_path();
    for (const auto& candidate : {here / "vorlan-vcard", here / ".." / "vcard" / "vorlan-vcard"}) {
        if (std::filesystem::exists(candidate)) {
            return candidate.string();
        }
    }
    return "vorlan-vcard";
}

}  // namespace

int main(int argc, char** argv) {
    std::string vcardProgram = DefaultVcardProgram(argv[0]);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--vcard") {
            vcardProgram = argv[++i];
        }
    }

    std::unique_ptr<e2e::Rig> rig;
    try {
        rig = std::make_unique<e2e::Rig>();
        rig->cardA.PlugIn();
    } catch (const std::exception& error) {
        std::printf("vorlan-e2e: no emulated card (%s): skipped\n", error.what());
        return kSkipped;
    }
    rig->vcardProgram = vcardProgram;

    e2e::Suite suite;
    suite.SetSetUp([&rig] { e2e::StartWithSlot0OpenOnCardA(*rig); });
    suite.SetRecovery(e2e::ResetLibrary);
    // Each scenario starts from the set-up's state and makes what else it
    // needs, so the groups may run in any order. The library group, which
    // loads and unloads a second copy of the library, runs last: on the
    // emulated machine the block reads after it lost frames at rates they
    // keep up with otherwise.
    e2e::RunDiscoveryScenarios(suite, *rig);
    e2e::RunCommandScenarios(suite, *rig);
    e2e::RunRecordScenarios(suite, *rig);
    e2e::RunSensorScenarios(suite, *rig);
    e2e::RunTimingScenarios(suite, *rig);
    e2e::RunBlockScenarios(suite, *rig);
    e2e::RunTwoCardScenarios(suite, *rig);
    e2e::RunUnplugScenarios(suite, *rig);
    e2e::RunCommandLineCardScenarios(suite, *rig);
    e2e::RunRecordCommandScenarios(suite, *rig);
    e2e::RunManyCardScenarios(suite, *rig);
    e2e::RunLibraryScenarios(suite, *rig);
    return suite.Finish();
}
