#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/stop_requests.hpp"

namespace vorlan::cli::platform {

namespace {

// SIGUSR2 only wakes the waiting thread when the watch ends.
sigset_t waitedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

struct StopRequests::Watch {
    pthread_t thread{};
    std::atomic<bool> closing{false};
};

StopRequests::StopRequests(Handler handler, void* context) : handler_(handler), context_(context) {
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watch_ = new Watch;
    const auto wait = [](void* self) -> void* {
        auto& requests = *static_cast<StopRequests*>(self);
        const sigset_t waited = waitedSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&waited, &signal) != 0) {
                continue;
            }
            if (requests.watch_->closing) {
                return nullptr;
            }
            if (signal != SIGUSR2) {
                requests.handler_(requests.context_, StopRequest::kStop);
            }
        }
    };
    if (pthread_create(&watch_->thread, nullptr, wait, this) != 0) {
        // No thread to take them: the signals end the process as they
        // would without the tool's help, rather than not at all.
        delete watch_;
        watch_ = nullptr;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

StopRequests::~StopRequests() {
    if (watch_ != nullptr) {
        watch_->closing = true;
        pthread_kill(watch_->thread, SIGUSR2);
        pthread_join(watch_->thread, nullptr);
        delete watch_;
    }
}

void endProcess(int code) {
    _exit(code);
}

}  // namespace vorlan::cli::platform
