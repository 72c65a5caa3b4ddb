#include "device/slot_table.hpp"

#include "platform/trace.hpp"

namespace vorlan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
constinit ProcessState g_processState{};

namespace {

// The environment is read once, when the library is loaded: a host turns
// tracing on for a run without changing a line of its own.
[[gnu::constructor]] void ReadTraceSetting() {
    g_processState.traceOn = TraceWanted();
}

#if !defined(_WIN32)
// hidapi keeps its last error text until hid_exit; a host that loads and
// unloads the library would otherwise lose that memory with each unload.
// Devices still open stay as they are: hid_exit does not touch them. (On
// Windows hid_exit unloads system libraries, which a DLL must not do while
// it is being unloaded itself.)
[[gnu::destructor]] void ReleaseHidapi() {
    hid_exit();
}
#endif

}  // namespace

}  // namespace vorlan
