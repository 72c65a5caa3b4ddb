// Sends a stream of reports from a card at a steady rate on its own thread.
//
// The schedule is absolute (report n goes out at start + n / rate on the
// monotonic clock), so the rate does not drift with the cost of each send;
// a sender that falls behind sends the late reports at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "report.hpp"
#include "virtual_card.hpp"

namespace vcard {

class PacedSender {
  public:
    // Gives report n of the stream, or nothing when the stream ends.
    using Source = std::function<std::optional<Report>(std::uint64_t n)>;

    // Starts sending at once.
    PacedSender(VirtualCard& card, double reportsPerSecond, Source source);
    ~PacedSender();
    PacedSender(const PacedSender&) = delete;
    PacedSender& operator=(const PacedSender&) = delete;

    // Goes silent until Resume; the schedule restarts from the resume.
    void Pause();
    void Resume();
    // Ends the stream; returns once the thread has stopped.
    void Stop();
    // Waits until the source has run dry, the card refused a report, or the
    // stream was stopped; false when `limit` passed first.
    bool WaitFinished(std::chrono::milliseconds limit);

    [[nodiscard]] std::uint64_t Sent() const { return sent_.load(); }
    // True when the card refused a report (for instance after an unplug).
    [[nodiscard]] bool CardRefused() const { return refused_.load(); }
    // Reports per second actually sent between the first and the last one.
    [[nodiscard]] double AchievedRate() const;

  private:
    void Run(const std::stop_token& stop);
    bool WaitWhilePaused(const std::stop_token& stop);

    VirtualCard& card_;
    const std::chrono::nanoseconds period_;
    Source source_;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> refused_{false};
    std::atomic<std::int64_t> firstSentNs_{0};
    std::atomic<std::int64_t> lastSentNs_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool finished_ = false;
    std::jthread thread_;
};

}  // namespace vcard
