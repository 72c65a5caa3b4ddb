// Stopping an acquisition: Ctrl-C, SIGTERM and SIGHUP on POSIX; Ctrl-C,
// Ctrl-Break and closing the console on Windows.
//
// The first request asks the loop to stop after the call in progress; a
// second ends the process at once with exit code 130, after the write in
// progress when it ends soon, so that the output ends with a whole row. A
// write that stays blocked (a pipe nobody reads) does not hold the process:
// it ends anyway, and the last row may then be cut. A closing console ends
// the process as a second request does, since the system allows it only a
// few seconds.
#ifndef VORLAN_CLI_STOP_SIGNALS_HPP
#define VORLAN_CLI_STOP_SIGNALS_HPP

#include <atomic>
#include <mutex>
#include <vector>

#include "errors.hpp"
#include "output.hpp"
#include "platform/stop_requests.hpp"

namespace vorlan::cli {

class StopSignals {
  public:
    // Must be made before any other thread starts (see StopRequests).
    explicit StopSignals(Output& output);
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    [[nodiscard]] const std::atomic<bool>& requested() const { return requested_; }

    // Another output (a recording started while the tool runs) that a
    // second request writes out too before the process ends, until it is
    // released.
    void hold(Output& output);
    void release(Output& output);

  private:
    static void onRequest(void* self, platform::StopRequest request);

    Output& output_;
    std::mutex heldMutex_;
    std::vector<Output*> held_;
    std::atomic<bool> requested_{false};
    platform::StopRequests requests_;
};

}  // namespace vorlan::cli

#endif
