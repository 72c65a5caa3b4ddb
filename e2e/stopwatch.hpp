// Elapsed time on the monotonic clock, in milliseconds.
#pragma once

#include <chrono>

namespace e2e {

class Stopwatch {
  public:
    [[nodiscard]] double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace e2e
