#include "stop_signals.hpp"

#include <unistd.h>

#include <csignal>

namespace vorlan::cli {

namespace {

// SIGUSR2 only wakes the waiting thread when the acquisition is over.
sigset_t waitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

StopSignals::StopSignals(Output& output) : output_(output) {
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    running_ = pthread_create(
                   &thread_, nullptr,
                   [](void* self) -> void* {
                       static_cast<StopSignals*>(self)->wait();
                       return nullptr;
                   },
                   this) == 0;
}

StopSignals::~StopSignals() {
    if (running_) {
        closing_ = true;
        pthread_kill(thread_, SIGUSR2);
        pthread_join(thread_, nullptr);
    }
}

void StopSignals::wait() {
    const sigset_t set = waitedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        if (closing_) {
            return;
        }
        if (signal == SIGUSR2) {
            continue;
        }
        if (!requested_.exchange(true)) {
            continue;
        }
        // The second signal: the rows written so far are whole; end now.
        output_.holdForExit();
        _exit(kExitInterrupted);
    }
}

}  // namespace vorlan::cli
