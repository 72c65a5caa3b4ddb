/*
 * Builds trace lines in a fixed stack buffer and writes them to stderr, hands out hidapi's error
 * texts with an empty string in place of null, and reads the setting that turns tracing on.
 */
#include "platform/trace.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// hidapi 0.15 keeps the text of a failed read for hid_read_error, apart from
// hid_error's; older releases have hid_error alone.
#if defined(HID_API_VERSION) && defined(HID_API_MAKE_VERSION)
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
#define VORLAN_HIDAPI_HAS_READ_ERROR
#endif
#endif

namespace vorlan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
constinit bool g_traceOn = false;

void TraceLine(const char* format, ...) {
    constexpr std::size_t kLineSize = 256;
    constexpr char kPrefix[] = "vorlan: ";
    std::array<char, kLineSize> line{};
    std::memcpy(line.data(), kPrefix, sizeof kPrefix - 1);
    // The prefix takes 8 bytes, so 256 - 8 - 1 leaves 247 for the text. The terminator of a full
    // line lands on the byte kept for the newline, which then replaces it.
    const std::size_t room = line.size() - (sizeof kPrefix - 1) - 1;  // keep one byte for \n

    va_list args;
    va_start(args, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): started just above
    const int length = std::vsnprintf(line.data() + sizeof kPrefix - 1, room + 1, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // vsnprintf returns the length the whole text would have had, so a longer text is capped here:
    // 300 characters become 247, and 256 bytes are written.
    std::size_t used = sizeof kPrefix - 1 + std::min(static_cast<std::size_t>(length), room);
    line[used++] = '\n';
    std::fwrite(line.data(), 1, used, stderr);
}

const wchar_t* HidErrorText(hid_device* device) {
    const wchar_t* const text = hid_error(device);
    return text != nullptr ? text : L"";
}

const wchar_t* HidReadErrorText(hid_device* device) {
#if defined(VORLAN_HIDAPI_HAS_READ_ERROR)
    const wchar_t* const text = hid_read_error(device);
    return text != nullptr ? text : L"";
#else
    return HidErrorText(device);
#endif
}

bool TraceWanted() {
    const char* const setting = std::getenv("VORLAN_DEBUG");
    // Only the exact text "1" counts; "10" or "true" leaves tracing off.
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

}  // namespace vorlan
