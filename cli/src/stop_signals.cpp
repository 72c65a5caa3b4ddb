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
    {
        const std::lock_guard lock(signals.heldMutex_);
        for (Output* output : signals.held_) {
            output->holdForExit();
        }
    }
    signals.output_.holdForExit();
    platform::endProcess(kExitInterrupted);
}

void StopSignals::hold(Output& output) {
    const std::lock_guard lock(heldMutex_);
    held_.push_back(&output);
}

void StopSignals::release(Output& output) {
    const std::lock_guard lock(heldMutex_);
    std::erase(held_, &output);
}

}  // namespace vorlan::cli
