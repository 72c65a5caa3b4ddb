/*
 * Opens, probes, cuts and writes files through POSIX descriptors, with errno telling why a call
 * failed. openFolder gives a descriptor against which createNewIn resolves names until closeFolder
 * releases it. The probes that take a path, such as writeProblem and mayReadAndWrite, answer for
 * the moment of the call, so a later open can still fail. Nothing is kept between calls; writeSome
 * changes the thread's signal mask but puts it back before it returns.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/files.hpp"

namespace vorlan::cli::platform {

const bool kCardsBehindFilePermissions = true;

int createOrTruncate(const std::string& path) {
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec, such as the reader
        // processes. The umask narrows 0666.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Folder openFolder(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return {fd, path};
}

void closeFolder(const Folder& folder) {
    if (folder.fd >= 0) {
        ::close(folder.fd);
    }
}

int createNewIn(const Folder& folder, const std::string& name, bool privateFile) {
    // openat ignores the descriptor when the name is absolute, so a folder that failed to open is
    // refused here first.
    if (folder.fd < 0) {
        errno = EBADF;
        return -1;
    }
    int fd = -1;
    do {
        // The mode is given at creation, so a private file is at no moment readable by others.
        fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      privateFile ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string pathOfOpenFile(int fd) {
#ifdef __linux__
    return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
#else
    return {};
#endif
}

int writeProblem(const std::string& path) {
    if (path.empty()) {
        return ENOENT;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return EISDIR;
        }
        return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) {
        return errno;
    }
    // A new file: its folder must exist and take new entries.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare "out.csv" has an empty parent, which stat would refuse; it means the current folder.
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    if (::stat(folder.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }
    // A new entry needs both write and search permission on the folder.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::filesystem::path pathFromText(const std::string& text) {
    return {text};
}

std::string textFromPath(const std::filesystem::path& path) {
    return path.string();
}

bool isReservedDeviceName(const std::string& /*path*/) {
    return false;
}

bool isDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool isTerminal(int fd) {
    return ::isatty(fd) != 0;
}

long long position(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

bool cutTo(int fd, long long size) {
    // The descriptor's position stays where it was: cut from 900 to 600 bytes, a write still at
    // 900 leaves a gap of zeros.
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

long long writeSome(int fd, const char* data, std::size_t size) {
    // SIGPIPE is held back in this thread during the write, and a pending
    // one taken back before it is let through again: only this write sees
    // the closed pipe, as EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EPIPE) {
        // sigtimedwait sets errno itself (EAGAIN once no signal is left), so EPIPE is kept for the
        // caller. The zero timeout makes it poll instead of wait.
        const int error = errno;
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
        errno = error;
    }
    // Restores the earlier mask instead of unblocking: a thread that already held SIGPIPE back
    // goes on doing so.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

int closeFile(int fd) {
    // Not repeated on EINTR: Linux has freed the descriptor by then, and another thread may have
    // been given its number.
    return ::close(fd) == 0 ? 0 : errno;
}

std::string writeFailure(const std::string& /*path*/, int error) {
    return std::string(" (") + std::strerror(error) +
           "); check the path, its permissions and free space";
}

bool mayReadAndWrite(const std::filesystem::path& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

}  // namespace vorlan::cli::platform
