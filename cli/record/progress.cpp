/*
 * While a run goes on, a thread of its own redraws one status line on stderr. Each redraw takes
 * the time, has progressLine build the text from the shared AcquisitionStatus, and writes it over
 * the line before. The mutex and condition variable serve the end of the thread: the destructor
 * sets done_, wakes the thread, joins it, and then draws the final line itself. The status object
 * must outlive the Progress, which keeps a reference to it.
 */
#include "progress.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "steady_clock.hpp"

namespace vorlan::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
// A run that ends sooner draws nothing at all.
constexpr uint64_t kFirstDrawMicros = 300'000;

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
}

// 1234567 -> "1,234,567"
std::string grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    // Working from the right keeps the positions still to come valid: seven digits get a comma at
    // index 4, then at index 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

}  // namespace

bool progressWanted(bool quiet, int dataFd) {
    if (quiet || isatty(STDERR_FILENO) == 0) {
        return false;
    }
    if (isatty(dataFd) == 0) {
        return true;
    }
    // Both are terminals here. st_rdev is the number of the device itself, so equal numbers mean
    // that rows and progress would mix on one screen. If fstat fails, progress is shown.
    struct stat err {};
    struct stat data {};
    return fstat(STDERR_FILENO, &err) != 0 || fstat(dataFd, &data) != 0 ||
           err.st_rdev != data.st_rdev;
}

std::string progressLine(uint64_t sinceStartMicros, const AcquisitionStatus& status,
                         uint64_t nowMicros, const ProgressGoal& goal) {
    const double sinceStart = static_cast<double>(sinceStartMicros) / 1e6;
    if (!status.started) {
        return "waiting for the first block... " + seconds(sinceStart);
    }
    // The clock of the run starts with the first block in hand: the time
    // the cards took to be found and opened is not in it.
    const uint64_t startMicros = status.startMicros;
    // draw() takes the time before the status is read, so a first block arriving in between can
    // have the later start. Unsigned subtraction would then wrap to a huge time.
    const double running =
        static_cast<double>(nowMicros > startMicros ? nowMicros - startMicros : 0) / 1e6;
    const uint64_t values = status.values;
    std::string line = seconds(running) + ", " + grouped(values) + " values";
    if (running > 0.1) {
        line += ", " + grouped(static_cast<uint64_t>(static_cast<double>(values) / running)) +
                " values/s";
    }
    const uint64_t blocks = status.blocks;
    if (goal.seconds) {
        line += ", " + seconds(std::max(0.0, *goal.seconds - running)) + " left";
    } else if (goal.blocks && blocks != 0) {
        // 4 of 12 blocks in 10 s make 2.5 s per block, so 8 blocks left show as 20.0 s.
        const double perBlock = running / static_cast<double>(blocks);
        const uint64_t left = *goal.blocks > blocks ? *goal.blocks - blocks : 0;
        line += ", block " + grouped(blocks) + "/" + grouped(*goal.blocks) + ", " +
                seconds(perBlock * static_cast<double>(left)) + " left";
    }
    if (const std::string cards = status.cardsNotReading(nowMicros); !cards.empty()) {
        line += "; " + cards;
    }
    if (status.stopping) {
        line += "; stopping after the block in progress (Ctrl-C again stops at once)";
    }
    return line;
}

Progress::Progress(bool shown, const AcquisitionStatus& status, ProgressGoal goal)
    : status_(status), goal_(goal), toolStart_(steadyMicros()) {
    if (shown) {
        thread_ = std::thread([this] { run(); });
    }
}

Progress::~Progress() {
    if (!thread_.joinable()) {
        return;
    }
    {
        // Set under the mutex, so that the change cannot fall between the thread's test of done_
        // and its wait, which would delay the end by one redraw interval.
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // After the join no other thread touches drawn_ or the line. A run that drew nothing leaves no
    // empty line behind.
    if (drawn_) {
        draw(true);
    }
}

void Progress::run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kRedrawEvery, [this] { return done_; })) {
        if (steadyMicros() - toolStart_ >= kFirstDrawMicros) {
            draw(false);
        }
    }
}

void Progress::draw(bool last) {
    const uint64_t now = steadyMicros();
    const std::string line = progressLine(now - toolStart_, status_, now, goal_);
    // "\x1b[K" clears what a longer line before left.
    std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), last ? "\n" : "");
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace vorlan::cli
