// The scenarios, in groups. Every scenario starts with card A plugged in
// and alone and slot 0 open on it (the suite's set-up); the comment at each
// group says what its scenarios make of that.
#pragma once

#include "rig.hpp"
#include "suite.hpp"

namespace e2e {

void RunLibraryScenarios(Suite& suite, Rig& rig);
void RunDiscoveryScenarios(Suite& suite, Rig& rig);
void RunCommandScenarios(Suite& suite, Rig& rig);
void RunRecordScenarios(Suite& suite, Rig& rig);
void RunSensorScenarios(Suite& suite, Rig& rig);
void RunTimingScenarios(Suite& suite, Rig& rig);
void RunBlockScenarios(Suite& suite, Rig& rig);
void RunTwoCardScenarios(Suite& suite, Rig& rig);
void RunUnplugScenarios(Suite& suite, Rig& rig);
void RunCommandLineCardScenarios(Suite& suite, Rig& rig);
void RunRecordCommandScenarios(Suite& suite, Rig& rig);
void RunManyCardScenarios(Suite& suite, Rig& rig);

}  // namespace e2e
