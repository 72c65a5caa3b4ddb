// What the library does when it is loaded and unloaded: it reads whether to
// trace, and it closes the devices a host left open.
//
// Programs that link the library's objects from the static test build do
// not pull this file in (nothing refers to it), so they start untraced and
// their exit leaves the simulated devices alone.
#include "device/slot_rules.hpp"
#include "platform/trace.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vorlan {

namespace {

// The environment is read once, when the library is loaded: a host turns
// tracing on for a run without changing a line of its own.
[[gnu::constructor]] void ReadTraceSetting() {
    g_traceOn = TraceWanted();
}

#if !defined(_WIN32)
// At dlclose, and at the exit of a process that never unloaded it: the
// devices still open are closed, then hidapi's own memory (its last error
// text) is released, which a host that loads and unloads the library would
// otherwise lose with each unload.
[[gnu::destructor]] void ReleaseAtUnload() {
    OnLibraryUnload();
    hid_exit();
}
#endif

}  // namespace

}  // namespace vorlan

#if defined(_WIN32)
// Windows runs this under the loader lock, where a DLL must not load or
// free other libraries or wait for other threads: hid_exit, which frees
// hid.dll and cfgmgr32.dll, is left out. Closing a device is safe there
// (hidapi cancels its I/O, closes its handles and frees its memory), and is
// done when a host unloads the DLL with FreeLibrary. When the process ends
// (reserved is non-null) nothing is done: its other threads are already
// gone, perhaps in the middle of a call, and Windows closes every handle
// of the process by itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        vorlan::OnLibraryUnload();
    }
    return TRUE;
}
#endif
