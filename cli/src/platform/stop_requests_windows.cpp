#include <windows.h>

#include <atomic>

#include "platform/stop_requests.hpp"

namespace vorlan::cli::platform {

namespace {

// The console calls its handlers without a context: the one watch of the
// process is kept here while it lives.
std::atomic<StopRequests::Handler> g_handler{nullptr};
std::atomic<void*> g_context{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event) {
    const StopRequests::Handler handler = g_handler;
    if (handler == nullptr) {
        return FALSE;
    }
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // Runs on a thread the system starts for the event.
            handler(g_context, StopRequest::kStop);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process a few seconds after this returns:
            // the handler ends it first, with whole rows.
            handler(g_context, StopRequest::kEndNow);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

struct StopRequests::Watch {};

StopRequests::StopRequests(Handler handler, void* context) : handler_(handler), context_(context) {
    g_context = context_;
    g_handler = handler_;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_handler = nullptr;
    g_context = nullptr;
}

void endProcess(int code) {
    // ExitProcess would run the DLLs' detach code while other threads hold
    // their locks (a read in progress); TerminateProcess ends at once.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace vorlan::cli::platform
