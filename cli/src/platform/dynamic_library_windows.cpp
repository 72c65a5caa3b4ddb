/*
 * Loads a card library through the Win32 loader and turns a failed load into a readable reason,
 * worded by systemMessage. openLibrary hands out the module handle as a plain pointer, which
 * findFunction and closeLibrary cast back, so they must be given a pointer that came from it.
 */
#include <windows.h>

#include <array>
#include <string>
#include <system_error>

#include "platform/dynamic_library.hpp"

namespace vorlan::cli::platform {

const char* const kSimulatedLibraryName = "vorlan-simulated.dll";
const bool kSimulatedSearchedElsewhere = false;

namespace {

std::string systemMessage(DWORD error) {
    std::array<char, 512> text{};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string message(text.data(), length);
    // System messages usually end with a full stop and a line break, which would break up the
    // caller's text: error 5 with "Access is denied.\r\n" becomes "error 5, Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    const std::string code = "error " + std::to_string(error);
    if (error == ERROR_BAD_EXE_FORMAT) {
        // Error 193: a DLL built for the other bitness.
        return code + ", a DLL for the other Windows bitness (32 or 64 bit)";
    }
    return message.empty() ? code : code + ", " + message;
}

}  // namespace

std::filesystem::path simulatedLibraryFolder() {
    std::array<wchar_t, 32768> path{};
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and the buffer size returned, so a length equal to the size
    // is a failure too.
    if (length == 0 || length >= path.size()) {
        return {};
    }
    return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
}

void* openLibrary(const std::filesystem::path& path, std::string& reason) {
    // A path with a folder: the DLLs it needs are looked for beside it
    // first, not beside the tool. That search wants a full path.
    HMODULE library = nullptr;
    if (path.has_parent_path()) {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        // When no full path can be made, the path is tried as it was given.
        library =
            LoadLibraryExW((error ? path : full).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        // A bare name is left to the system's own search order.
        library = LoadLibraryExW(path.c_str(), nullptr, 0);
    }
    if (library == nullptr) {
        reason = systemMessage(GetLastError());
    }
    return reinterpret_cast<void*>(library);
}

void* findFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace vorlan::cli::platform
