// The reader processes on Linux and other POSIX systems: fork and exec of
// the tool's own file, two pipes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "errors.hpp"
#include "platform/files.hpp"
#include "reader_process.hpp"

namespace vorlan::cli {

namespace {

std::string ownFile() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw CliError(kExitCardError,
                       "cannot start a reader process: the tool cannot find its "
                       "own file (" +
                           error.message() + ")");
    }
    return self.string();
}

// A write to a pipe whose reader is gone gives EPIPE here, not a SIGPIPE
// that would end the tool.
long long writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    long long written = 0;
    do {
        written = platform::writeSome(fd, data, size);
    } while (written < 0 && errno == EINTR);
    return written;
}

}  // namespace

std::unique_ptr<ReaderProcess> ReaderProcess::start(const std::vector<std::string>& args) {
    const std::string file = ownFile();
    std::vector<std::string> words{file};
    words.insert(words.end(), args.begin(), args.end());
    // Everything the child needs is made before the fork: between fork and
    // exec a child of a program with threads may only make system calls.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::array<int, 2> out{-1, -1};  // reader -> tool
    std::array<int, 2> in{-1, -1};   // tool -> reader
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(in.data(), O_CLOEXEC) != 0) {
        const int error = errno;
        for (const int fd : {out[0], out[1], in[0], in[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw CliError(kExitCardError,
                       std::string("cannot start a reader process (") + std::strerror(error) + ")");
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        // The tool may have died before the line above took effect.
        if (getppid() != parent) {
            _exit(kExitCardError);
        }
        if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) {
            _exit(kExitCardError);
        }
        execv(argv[0], argv.data());
        _exit(kExitCardError);
    }
    const int error = errno;
    ::close(out[1]);
    ::close(in[0]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(in[1]);
        throw CliError(kExitCardError,
                       std::string("cannot start a reader process (") + std::strerror(error) + ")");
    }
#ifdef F_SETPIPE_SZ
    // Without the room (a system's pipe limit can be lower), a large block
    // waits at the pipe until the tool's next look.
    fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
#endif
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    std::unique_ptr<ReaderProcess> process(new ReaderProcess());
    process->process_ = pid;
    process->fromReader_ = out[0];
    process->toReader_ = in[1];
    return process;
}

ReaderProcess::~ReaderProcess() {
    if (running_) {
        terminate();
        wait();
    }
    ::close(static_cast<int>(fromReader_));
    ::close(static_cast<int>(toReader_));
}

std::optional<std::size_t> ReaderProcess::readReady(std::span<std::byte> into) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(fromReader_), into.data(), into.size());
        if (got > 0) {
            return static_cast<std::size_t>(got);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return std::nullopt;
    }
}

void ReaderProcess::requestStop() {
    const char stop = 's';
    writeWithoutSigpipe(static_cast<int>(toReader_), &stop, 1);
}

void ReaderProcess::terminate() {
    if (running_) {
        ::kill(static_cast<pid_t>(process_), SIGKILL);
    }
}

int ReaderProcess::wait() {
    if (!running_) {
        return exitCode_;
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    running_ = false;
    return exitCode_;
}

namespace reader_pipe {

void prepare() {
    // Ctrl-C and a closed terminal reach every process of the terminal's
    // group: the tool takes them and stops its readers itself.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &wanted, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

bool awaitByte() {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return true;
        }
        if (got == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool writeAll(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace reader_pipe

}  // namespace vorlan::cli
