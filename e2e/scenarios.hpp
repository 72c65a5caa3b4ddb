// The scenarios, in groups. Each group runs its scenarios in order on the
// suite; the comments at each group say what state it starts from and leaves.
#pragma once

#include "rig.hpp"
#include "suite.hpp"

namespace e2e {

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
