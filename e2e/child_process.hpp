// A program started by the test, with its standard output collected.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
  public:
    // Starts the program; throws std::system_error when it cannot.
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends SIGTERM, waits for the exit and returns the exit status (or 128
    // plus the signal that ended it).
    int Terminate();
    // Waits up to `limit` for the program to exit by itself; returns its exit
    // status as Terminate does, or -1 when it still runs.
    int WaitExit(int limitMs);
    // All the program wrote to its standard output; call after Terminate.
    std::string Output();

  private:
    pid_t pid_ = -1;
    int outputFd_ = -1;
};

}  // namespace e2e
