/*
 * Runs a worker thread that pulls reports from a source, waits for each one's time and hands it to
 * the card. Run drives the loop, while Pause, Resume and Stop steer it through paused_, the stop
 * token and changed_. mutex_ guards paused_ and finished_; the counters and timestamps are
 * atomics, so they can be read while the thread sends.
 */
#include "paced_sender.hpp"

#include <ctime>

#include <cerrno>

namespace vcard {
namespace {

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntilNs(std::int64_t when) {
    const timespec at{.tv_sec = static_cast<time_t>(when / 1'000'000'000),
                      .tv_nsec = static_cast<long>(when % 1'000'000'000)};
    // The wake-up time is absolute, so a sleep broken off by a signal is repeated with the same
    // argument and does not grow longer. A time already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

PacedSender::PacedSender(VirtualCard& card, double reportsPerSecond, Source source)
    : card_(card),
      period_(static_cast<std::int64_t>(1e9 / reportsPerSecond)),
      source_(std::move(source)),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

PacedSender::~PacedSender() {
    Stop();
}

void PacedSender::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void PacedSender::Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void PacedSender::Stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        {
            // Run tests its wait condition under mutex_. Locking after request_stop means Run has
            // either seen the stop or is already waiting, so the wake-up cannot fall between its
            // test and its wait.
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
        thread_.join();
    }
}

bool PacedSender::WaitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return finished_; });
}

double PacedSender::AchievedRate() const {
    const std::uint64_t sent = sent_.load();
    const double seconds = static_cast<double>(lastSentNs_.load() - firstSentNs_.load()) / 1e9;
    // There is one gap fewer than reports: 5 reports over 2 seconds give 4 / 2 = 2 per second.
    return sent < 2 || seconds <= 0 ? 0.0 : static_cast<double>(sent - 1) / seconds;
}

// Waits out a pause; true when the schedule has to restart from now.
bool PacedSender::WaitWhilePaused(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!paused_) {
        return false;
    }
    changed_.wait(lock, [&] { return !paused_ || stop.stop_requested(); });
    return true;
}

void PacedSender::Run(const std::stop_token& stop) {
    std::int64_t start = MonotonicNs();
    std::uint64_t scheduled = 0;  // reports since the schedule (re)started
    for (std::uint64_t n = 0; !stop.stop_requested(); ++n) {
        const std::optional<Report> report = source_(n);
        if (!report) {
            break;
        }
        // A pause that begins while the report waits for its time holds it
        // back until the resume, and the schedule starts anew from there.
        for (;;) {
            if (WaitWhilePaused(stop)) {
                start = MonotonicNs();
                scheduled = 0;
            }
            if (stop.stop_requested()) {
                break;
            }
            // Sleeps without mutex_, so Pause can get in. At 250 reports per second the period is
            // 4,000,000 ns, and scheduled 0, 1, 2 aim at start + 0, 4 and 8 ms.
            SleepUntilNs(start + static_cast<std::int64_t>(scheduled) * period_.count());
            std::lock_guard lock(mutex_);
            if (!paused_) {
                break;
            }
        }
        if (stop.stop_requested()) {
            break;
        }
        ++scheduled;
        if (!card_.Send(*report)) {
            refused_ = true;
            break;
        }
        const std::int64_t now = MonotonicNs();
        if (sent_.load() == 0) {
            firstSentNs_ = now;
        }
        lastSentNs_ = now;
        ++sent_;
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

}  // namespace vcard
