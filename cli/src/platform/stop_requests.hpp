// Where requests to stop come from on each system: on POSIX the signals
// SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal, a dropped ssh
// session); on Windows the console's Ctrl-C and Ctrl-Break, and its closing
// (or the user logging off), which leaves a process a few seconds only.
#ifndef VORLAN_CLI_PLATFORM_STOP_REQUESTS_HPP
#define VORLAN_CLI_PLATFORM_STOP_REQUESTS_HPP

namespace vorlan::cli::platform {

enum class StopRequest {
    kStop,    // stop soon; a second one means now
    kEndNow,  // the system ends the process shortly: end it now
};

// Calls the handler for every request, from a thread of its own (never from
// a signal handler), while it lives. On POSIX it must be made before any
// other thread starts, so that all of them leave the signals to it; a read
// inside the card library is then never interrupted.
class StopRequests {
  public:
    using Handler = void (*)(void* context, StopRequest request);
    StopRequests(Handler handler, void* context);
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    ~StopRequests();

  private:
    Handler handler_;
    void* context_;
    struct Watch;
    Watch* watch_ = nullptr;
};

// Ends the process at once with code, without running destructors or
// flushing the C library's buffers.
[[noreturn]] void endProcess(int code);

}  // namespace vorlan::cli::platform

#endif
