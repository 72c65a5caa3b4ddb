// Diagnostics: with VORLAN_DEBUG=1 in the environment when the library is
// loaded, the library tells on stderr, one line per event, what the result
// codes alone cannot: what a search found, opens and closes, why a report
// was not taken for a frame, waits that ran out, and hidapi's own text for a
// failed read or write. Off, each trace point costs one test of a flag that
// is always false. A line is formatted on the stack: tracing allocates
// nothing.
#pragma once

#include <hidapi.h>

namespace vorlan {

// Whether trace lines are written: read from the environment once, when the
// library is loaded (load_unload.cpp), and switched by tests.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
extern constinit bool g_traceOn;

// Writes "vorlan: <text>\n" to stderr in one write.
[[gnu::format(printf, 1, 2)]] void TraceLine(const char* format, ...);

#define VORLAN_TRACE(...)                       \
    do {                                        \
        if (::vorlan::g_traceOn) [[unlikely]] { \
            ::vorlan::TraceLine(__VA_ARGS__);   \
        }                                       \
    } while (false)

// hidapi's text for the last failure on a device, or "" when it has none.
const wchar_t* HidErrorText(hid_device* device);
// hidapi's text for the last failed read on a device, or "" when it has
// none. hidapi 0.15 and later keep it apart from the text of other calls
// (its Windows backend sets only that one when a read fails); older ones
// have hid_error alone.
const wchar_t* HidReadErrorText(hid_device* device);

// Whether the environment asks for tracing: VORLAN_DEBUG set to 1.
bool TraceWanted();

}  // namespace vorlan
