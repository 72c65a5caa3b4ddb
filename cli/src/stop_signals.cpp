#include "stop_signals.hpp"

namespace vorlan::cli {

StopSignals::StopSignals(Output& output) : output_(output), requests_(onRequest, this) {}

void StopSignals::onRequest(void* self, platform::StopRequest request) {
    auto& signals = *static_cast<StopSignals*>(self);
    if (request == platform::StopRequest::kStop && !signals.requested_.exchange(true)) {
        return;
    }
    // The second request, or the system about to end the process: what was
    // taken goes out in whole rows unless the output is stuck, and the
    // process ends either way.
    signals.output_.holdForExit();
    platform::endProcess(kExitInterrupted);
}

}  // namespace vorlan::cli
