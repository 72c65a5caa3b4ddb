#include "output.hpp"

#include <cerrno>
#include <cstring>

#include "errors.hpp"
#include "platform/files.hpp"

namespace vorlan::cli {

namespace {

// Enough to write in large pieces, small enough to keep a live view fresh.
constexpr std::size_t kWriteAt = std::size_t{256} * 1024;
constexpr auto kWriteAfter = std::chrono::milliseconds(200);
constexpr unsigned kTakesPerClockRead = 16;
// How long an ending process waits for a write in progress: a disk takes
// far less, a pipe that nobody reads never ends.
constexpr auto kExitWriteWait = std::chrono::milliseconds(500);

}  // namespace

Output::Output(const std::string& path)
    : path_(path), name_(path), lastWrite_(std::chrono::steady_clock::now()) {
    if (path == "-") {
        name_ = "stdout";
        fd_ = platform::kStdoutFd;
    } else if (platform::isReservedDeviceName(path)) {
        // Windows opens the device, whatever the folder or extension: a
        // file meant as "con.csv" would vanish into the console.
        throw UsageError("'" + path +
                         "' names a Windows device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to "
                         "LPT9, with any extension), not a file; give another name, or '-o -' "
                         "for standard output");
    } else if (platform::isDevice(path)) {
        // A terminal or a pipe loses nothing by being opened at once.
        open();
    } else if (const int problem = platform::writeProblem(path); problem != 0) {
        fail(problem);
    }
    if (fd_ >= 0) {
        regular_ = platform::isRegularFile(fd_);
    }
    if (regular_) {
        offset_ = platform::position(fd_);
        regular_ = offset_ >= 0;
    }
}

Output::Output(int fd, const std::string& name)
    : path_(name),
      name_(name),
      fd_(fd),
      ownsFd_(true),
      regular_(platform::isRegularFile(fd)),
      lastWrite_(std::chrono::steady_clock::now()) {}

Output::~Output() {
    if (ownsFd_ && fd_ >= 0) {
        platform::closeFile(fd_);
    }
}

void Output::open() {
    fd_ = platform::createOrTruncate(path_);
    if (fd_ < 0) {
        fail(errno);
    }
    ownsFd_ = true;
    regular_ = platform::isRegularFile(fd_);
    offset_ = 0;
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
    if (ownsFd_ && fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (const int error = platform::closeFile(fd); error != 0) {
            fail(error);
        }
    }
}

bool Output::holdForExit() {
    // Never unlocked once taken: the process ends.
    if (!mutex_.try_lock_for(kExitWriteWait)) {
        return false;
    }
    try {
        writeOut();
    } catch (const CliError&) {
        // Ending anyway; what was written is whole rows.
    }
    return true;
}

void Output::writeOut() {
    const std::string_view data = pending_.view();
    if (data.empty()) {
        return;
    }
    if (fd_ < 0) {
        open();
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const long long wrote = platform::writeSome(fd_, data.data() + done, data.size() - done);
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
                if (!platform::cutTo(fd_, keep)) {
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
    if (error == EPIPE) {
        throw OutputClosed();
    }
    throw CliError(kExitOutputFailed,
                   "cannot write " + name_ + platform::writeFailure(path_, error));
}

}  // namespace vorlan::cli
