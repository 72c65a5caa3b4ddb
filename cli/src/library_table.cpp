#include "library_table.hpp"

#include <dlfcn.h>
#include <hidapi.h>

#include <filesystem>
#include <string>

#include "errors.hpp"

namespace vorlan::cli {

namespace {

constexpr const char* kSimulatedName = "libvorlan-simulated.so.0";
// RTLD_NOW: a missing symbol shows at once, not in the middle of a run.
// RTLD_LOCAL: the simulated library exports the same names as the linked
// one, and neither may take the other's place.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

template <typename Function>
void resolve(void* handle, const char* name, const std::string& path, Function& slot) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw CliError(kExitLibrary, path + " has no function " + name +
                                         "; give --library a vorlan card library");
    }
    slot = reinterpret_cast<Function>(symbol);
}

// The directory the linked libvorlan.so.0 was loaded from, empty when the
// loader does not say.
std::filesystem::path linkedLibraryDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&::FindDevice), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// hidapi's functions, which every vorlan card library exports; a library
// without them still works, its cards known by their slots alone.
template <typename Function>
void resolveIfThere(void* handle, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
}

}  // namespace

void CardLibrary::Closer::operator()(void* handle) const {
    dlclose(handle);
}

CardLibrary CardLibrary::linked() {
    CardLibrary library;
    library.table_ = {&::FindDevice,     &::FindZunDevice,        &::OpenZunDevice,
                      &::CloseZunDevice, &::GetZunData,           &::ZunSencer,
                      &::SetZunParam,    &::GetZunOnce,           &::SetZunOnce,
                      &::hid_enumerate,  &::hid_free_enumeration, &::hid_get_serial_number_string};
    return library;
}

CardLibrary CardLibrary::simulated() {
    const std::filesystem::path dir = linkedLibraryDir();
    if (!dir.empty()) {
        const std::string beside = (dir / kSimulatedName).string();
        if (void* handle = dlopen(beside.c_str(), kOpenFlags); handle != nullptr) {
            return adopt(handle, beside);
        }
    }
    return load(kSimulatedName);
}

CardLibrary CardLibrary::load(const std::string& path) {
    void* handle = dlopen(path.c_str(), kOpenFlags);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw CliError(kExitLibrary, "cannot load the card library " + path + " (" +
                                         (reason != nullptr ? reason : "unknown reason") +
                                         "); check that it is installed, or give its path "
                                         "with --library");
    }
    return adopt(handle, path);
}

CardLibrary CardLibrary::adopt(void* handle, const std::string& path) {
    CardLibrary library;
    library.handle_.reset(handle);
    LibraryTable& table = library.table_;
    resolve(handle, "FindDevice", path, table.findDevice);
    resolve(handle, "FindZunDevice", path, table.findZunDevice);
    resolve(handle, "OpenZunDevice", path, table.openZunDevice);
    resolve(handle, "CloseZunDevice", path, table.closeZunDevice);
    resolve(handle, "GetZunData", path, table.getZunData);
    resolve(handle, "ZunSencer", path, table.zunSencer);
    resolve(handle, "SetZunParam", path, table.setZunParam);
    resolve(handle, "GetZunOnce", path, table.getZunOnce);
    resolve(handle, "SetZunOnce", path, table.setZunOnce);
    resolveIfThere(handle, "hid_enumerate", table.hidEnumerate);
    resolveIfThere(handle, "hid_free_enumeration", table.hidFreeEnumeration);
    resolveIfThere(handle, "hid_get_serial_number_string", table.hidGetSerialNumberString);
    return library;
}

}  // namespace vorlan::cli
