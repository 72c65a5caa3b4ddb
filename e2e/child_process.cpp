/*
 * Starts a program with its standard output tied to a pipe and keeps the read end. A positive pid_
 * means the child has not been reaped yet; Terminate and WaitExit set it to -1 once they have its
 * status, so the destructor does not signal a process id that may be in use again.
 */
#include "child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

extern char** environ;

namespace e2e {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed on success and failure alike. While it stayed open, Output
    // would never see the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    outputFd_ = pipeFds[0];
    // posix_spawn returns its error instead of setting errno. The destructor does not run when a
    // constructor throws, so the read end is closed here.
    if (error != 0) {
        ::close(outputFd_);
        throw std::system_error(error, std::generic_category(), "start " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Terminate();
    }
    ::close(outputFd_);
}

// Call it only before the child is reaped: kill takes a pid of -1 to mean every process it may
// signal. A child ended by SIGTERM gives 128 + 15 = 143.
int ChildProcess::Terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::WaitExit(int limitMs) {
    // Polls every 10 ms, and once even with a limit of 0.
    for (int waited = 0; pid_ > 0; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (waited >= limitMs) {
            return -1;
        }
        ::usleep(10'000);
    }
    return -1;
}

std::string ChildProcess::Output() {
    std::string output;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(outputFd_, chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    return output;
}

}  // namespace e2e
