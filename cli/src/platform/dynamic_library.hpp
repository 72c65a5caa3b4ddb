// Loading a card library at run time: dlopen on POSIX, LoadLibrary on
// Windows.
#ifndef VORLAN_CLI_PLATFORM_DYNAMIC_LIBRARY_HPP
#define VORLAN_CLI_PLATFORM_DYNAMIC_LIBRARY_HPP

#include <filesystem>
#include <string>

namespace vorlan::cli::platform {

// The simulated card library's file name: libvorlan-simulated.so.0, or
// vorlan-simulated.dll (never vorlan.dll, the name of the real one).
extern const char* const kSimulatedLibraryName;

// Where the simulated card library is looked for first: the folder of the
// linked libvorlan.so.0 on POSIX (installed, both are in the same lib
// folder), the tool's own folder on Windows (where vorlan.dll is too).
// Empty when the system does not say.
std::filesystem::path simulatedLibraryFolder();

// Whether --simulated may also be found by the system's own search when it
// is not in that folder. On Windows that search starts with the current
// folder, which is no place to load code from.
extern const bool kSimulatedSearchedElsewhere;

// Loads the library; nullptr with the system's reason in reason.
void* openLibrary(const std::filesystem::path& path, std::string& reason);
void* findFunction(void* library, const char* name);
void closeLibrary(void* library);

}  // namespace vorlan::cli::platform

#endif
