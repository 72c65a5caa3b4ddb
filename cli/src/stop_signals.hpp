// Ctrl-C and SIGTERM during an acquisition.
//
// The signals are blocked in every thread and taken by one thread of their
// own, so they never interrupt a read inside the library (an interrupted
// read would count as a failed one there). The first asks the loop to stop
// after the call in progress; a second ends the process at once, after the
// write in progress, with exit code 130.
#ifndef VORLAN_CLI_STOP_SIGNALS_HPP
#define VORLAN_CLI_STOP_SIGNALS_HPP

#include <pthread.h>

#include <atomic>
#include <thread>

#include "errors.hpp"
#include "output.hpp"

namespace vorlan::cli {

class StopSignals {
  public:
    // Must be made before any other thread starts, so that all inherit the
    // blocked signals.
    explicit StopSignals(Output& output);
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    [[nodiscard]] const std::atomic<bool>& requested() const { return requested_; }

  private:
    void wait();

    Output& output_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> closing_{false};
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace vorlan::cli

#endif
