// The progress line of read and record on a terminal: drawn by a thread of
// its own from the start, so that it also runs through the search pause and
// through a long block, where the tool waits inside the library.
//
//   searching for the cards... 1.4 s
//   12.3 s, 295,200 values, 24,000 values/s, 7.7 s left
#ifndef VORLAN_CLI_PROGRESS_HPP
#define VORLAN_CLI_PROGRESS_HPP

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "acquisition.hpp"

namespace vorlan::cli {

// Whether to show progress: stderr is a terminal, and not the terminal that
// also gets the data (dataFd).
bool progressWanted(bool quiet, int dataFd);

struct ProgressGoal {
    std::optional<double> seconds;   // --duration
    std::optional<uint64_t> blocks;  // --blocks, all cards together
};

// The line for a moment, without "\r"; pure, for the tests.
std::string progressLine(uint64_t sinceStartMicros, const AcquisitionStatus& status,
                         uint64_t nowMicros, const ProgressGoal& goal);

class Progress {
  public:
    // Draws nothing when shown is false.
    Progress(bool shown, const AcquisitionStatus& status, ProgressGoal goal);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Draws the last state and ends the line.
    ~Progress();

  private:
    void run();
    void draw(bool last);

    const AcquisitionStatus& status_;
    ProgressGoal goal_;
    uint64_t toolStart_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

}  // namespace vorlan::cli

#endif
