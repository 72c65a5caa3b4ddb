#include "output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.hpp"

namespace vorlan::cli {

namespace {

// Enough to write in large pieces, small enough to keep a live view fresh.
constexpr std::size_t kWriteAt = std::size_t{256} * 1024;
constexpr auto kWriteAfter = std::chrono::milliseconds(200);
constexpr unsigned kTakesPerClockRead = 16;

}  // namespace

Output::Output(const std::string& path)
    : name_(path), lastWrite_(std::chrono::steady_clock::now()) {
    if (path == "-") {
        name_ = "stdout";
        fd_ = STDOUT_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            fail(errno);
        }
        ownsFd_ = true;
    }
    struct stat info {};
    regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (regular_) {
        offset_ = ::lseek(fd_, 0, SEEK_CUR);
        regular_ = offset_ >= 0;
    }
}

Output::~Output() {
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
    }
}

void Output::take(RowBuffer& rows) {
    take(rows.view());
    rows.clear();
}

void Output::take(std::string_view rows) {
    const std::lock_guard lock(mutex_);
    pending_.append(rows);
    // Small rows come thousands a second: the clock is read for every
    // sixteenth only (on a virtual machine a clock read can be slow).
    if (pending_.size() < kWriteAt && ++takesUnchecked_ < kTakesPerClockRead) {
        return;
    }
    takesUnchecked_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (pending_.size() >= kWriteAt || now - lastWrite_ >= kWriteAfter) {
        writeOut();
        lastWrite_ = now;
    }
}

void Output::flush() {
    const std::lock_guard lock(mutex_);
    writeOut();
}

void Output::finish() {
    flush();
    if (ownsFd_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail(errno);
        }
    }
}

void Output::holdForExit() {
    mutex_.lock();  // never unlocked: the process ends
    try {
        writeOut();
    } catch (const CliError&) {
        // Ending anyway; what was written is whole rows.
    }
}

void Output::writeOut() {
    const std::string_view data = pending_.view();
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd_, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            // Cut a file back to the end of its last whole row.
            if (regular_) {
                const std::size_t whole = data.substr(0, done).rfind('\n');
                const long long keep =
                    offset_ +
                    (whole == std::string_view::npos ? 0 : static_cast<long long>(whole + 1));
                if (::ftruncate(fd_, keep) != 0) {
                    // Nothing more can be done; the error below names the cause.
                }
            }
            pending_.clear();
            fail(error);
        }
        done += static_cast<std::size_t>(wrote);
    }
    offset_ += static_cast<long long>(done);
    pending_.clear();
}

void Output::fail(int error) {
    throw CliError(kExitOutputFailed, "cannot write " + name_ + " (" + std::strerror(error) +
                                          "); check the path, its permissions and free space");
}

}  // namespace vorlan::cli
