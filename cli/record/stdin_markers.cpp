#include "stdin_markers.hpp"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace vorlan::cli {

namespace {

constexpr int kStdinFd = 0;
// How long a tool in a terminal's background waits before it tries again.
constexpr auto kBackgroundRetry = std::chrono::milliseconds(500);

long long readStdin(char* into, std::size_t size) {
#ifdef _WIN32
    return _read(kStdinFd, into, static_cast<unsigned>(size));
#else
    return ::read(kStdinFd, into, size);
#endif
}

}  // namespace

struct StdinMarkers::Shared {
    std::mutex mutex;
    RunSession* session = nullptr;

    // False once the run is done with markers.
    bool mark(const std::string& line) {
        const std::lock_guard lock(mutex);
        if (session == nullptr) {
            return false;
        }
        session->mark(line, "stdin");
        return true;
    }
    bool open() {
        const std::lock_guard lock(mutex);
        return session != nullptr;
    }
};

StdinMarkers::StdinMarkers(RunSession& session) : shared_(std::make_shared<Shared>()) {
    shared_->session = &session;
#ifndef _WIN32
    // Reading the terminal from its background would stop the whole tool
    // (SIGTTIN); ignored, the read fails with EIO instead.
    if (::isatty(kStdinFd) != 0) {
        std::signal(SIGTTIN, SIG_IGN);
    }
#endif
    std::thread([shared = shared_] {
        LineCutter lines;
        bool open = true;
        const auto take = [&](const std::string& line) { open = open && shared->mark(line); };
        char bytes[4096];
        while (open) {
            const long long got = readStdin(bytes, sizeof bytes);
            if (got > 0) {
                lines.feed({bytes, static_cast<std::size_t>(got)}, take);
                continue;
            }
            if (got == 0) {
                lines.close(take);
                return;
            }
            if (errno == EINTR) {
                continue;
            }
#ifndef _WIN32
            if (errno == EIO) {
                std::this_thread::sleep_for(kBackgroundRetry);
                open = shared->open();
                continue;
            }
#endif
            return;
        }
    }).detach();
}

StdinMarkers::~StdinMarkers() {
    const std::lock_guard lock(shared_->mutex);
    shared_->session = nullptr;
}

}  // namespace vorlan::cli
