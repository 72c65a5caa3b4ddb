#include "platform/pause.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>

#include <cerrno>
#endif

namespace vorlan::platform {

void PauseMilliseconds(uint32_t milliseconds) {
#if defined(_WIN32)
    Sleep(milliseconds);
#else
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep out the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
#endif
}

}  // namespace vorlan::platform
