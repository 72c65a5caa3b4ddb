#include <dlfcn.h>

#include "platform/dynamic_library.hpp"
#include "vorlan.h"

namespace vorlan::cli::platform {

const char* const kSimulatedLibraryName = "libvorlan-simulated.so.0";
const bool kSimulatedSearchedElsewhere = true;

std::filesystem::path simulatedLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&::FindDevice), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

void* openLibrary(const std::filesystem::path& path, std::string& reason) {
    // RTLD_NOW: a missing symbol shows at once, not in the middle of a run.
    // RTLD_LOCAL: the simulated library exports the same names as the
    // linked one, and neither may take the other's place.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        reason = text != nullptr ? text : "unknown reason";
    }
    return library;
}

void* findFunction(void* library, const char* name) {
    return dlsym(library, name);
}

void closeLibrary(void* library) {
    dlclose(library);
}

}  // namespace vorlan::cli::platform
