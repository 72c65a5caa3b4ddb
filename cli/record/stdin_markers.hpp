// record's standard input as markers: each line a user types (or a program
// writes into a pipe) is a marker on the run, timed when the line came,
// with the line as its text and "stdin" as its source.
//
// Standard input may be a terminal, /dev/null or a pipe that never closes,
// so its reads happen in a thread of their own that the end of the run
// never waits for: the marker source is cut off at once, and a read still
// waiting then is left to the end of the process. A tool in the background
// of a terminal is not stopped for reading it (POSIX: SIGTTIN is ignored,
// and reading resumes when it comes back to the foreground).
#ifndef VORLAN_CLI_STDIN_MARKERS_HPP
#define VORLAN_CLI_STDIN_MARKERS_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "run_session.hpp"

namespace vorlan::cli {

// The longest marker text taken from one line; the rest of a longer line
// is dropped.
inline constexpr std::size_t kLongestMarkerLine = 4096;

// Cuts bytes as they come into lines: each whole line (its "\n" and a
// "\r" before it taken off) goes to take(line).
class LineCutter {
  public:
    template <typename Take>
    void feed(std::string_view bytes, Take&& take) {
        for (const char c : bytes) {
            if (c == '\n') {
                end(take);
            } else if (line_.size() < kLongestMarkerLine) {
                line_ += c;
            }
        }
    }
    // The end of the input: a last line without its "\n" counts too.
    template <typename Take>
    void close(Take&& take) {
        if (!line_.empty()) {
            end(take);
        }
    }

  private:
    template <typename Take>
    void end(Take& take) {
        if (!line_.empty() && line_.back() == '\r') {
            line_.pop_back();
        }
        take(line_);
        line_.clear();
    }

    std::string line_;
};

class StdinMarkers {
  public:
    explicit StdinMarkers(RunSession& session);
    StdinMarkers(const StdinMarkers&) = delete;
    StdinMarkers& operator=(const StdinMarkers&) = delete;
    // No marker reaches the session after this returns.
    ~StdinMarkers();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vorlan::cli

#endif
