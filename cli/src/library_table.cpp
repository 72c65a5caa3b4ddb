#include "library_table.hpp"

#include <hidapi.h>

#include <filesystem>
#include <string>

#include "errors.hpp"
#include "platform/console_text.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/files.hpp"

namespace vorlan::cli {

namespace {

// For functions the tool cannot do without. Function is deduced from the slot, so the symbol takes
// the type that LibraryTable declares.
template <typename Function>
void resolve(void* handle, const char* name, const std::string& path, Function& slot) {
    void* symbol = platform::findFunction(handle, name);
    if (symbol == nullptr) {
        throw CliError(kExitLibrary, path + " has no function " + name +
                                         "; give --library a vorlan card library");
    }
    slot = reinterpret_cast<Function>(symbol);
}

// hidapi's functions, which every vorlan card library exports; a library
// without them still works, its cards known by their slots alone.
template <typename Function>
void resolveIfThere(void* handle, const char* name, Function& slot) {
    // A missing function leaves the slot null instead of throwing, so a caller has to test it
    // first.
    slot = reinterpret_cast<Function>(platform::findFunction(handle, name));
}

}  // namespace

// unique_ptr calls this for a non-null handle only, so a table from linked() closes nothing.
void CardLibrary::Closer::operator()(void* handle) const {
    platform::closeLibrary(handle);
}

CardLibrary CardLibrary::linked() {
    CardLibrary library;
    // These go by position and must stay in the order of LibraryTable's members.
    library.table_ = {&::FindDevice,     &::FindZunDevice,        &::OpenZunDevice,
                      &::CloseZunDevice, &::GetZunData,           &::ZunSencer,
                      &::SetZunParam,    &::GetZunOnce,           &::SetZunOnce,
                      &::hid_enumerate,  &::hid_free_enumeration, &::hid_get_serial_number_string};
    platform::listInToolEncoding(library.table_.findZunDevice);
    return library;
}

CardLibrary CardLibrary::simulated() {
    const std::filesystem::path dir = platform::simulatedLibraryFolder();
    if (!dir.empty()) {
        const std::filesystem::path beside = dir / platform::kSimulatedLibraryName;
        std::string reason;
        if (void* handle = platform::openLibrary(beside, reason); handle != nullptr) {
            return adopt(handle, platform::textFromPath(beside));
        }
        if (!platform::kSimulatedSearchedElsewhere) {
            throw CliError(kExitLibrary, "cannot load the simulated card library " +
                                             platform::textFromPath(beside) + " (" + reason +
                                             "); it belongs beside the tool");
        }
    }
    return load(platform::kSimulatedLibraryName);
}

CardLibrary CardLibrary::load(const std::string& path) {
    std::string reason;
    void* handle = platform::openLibrary(platform::pathFromText(path), reason);
    if (handle == nullptr) {
        throw CliError(kExitLibrary, "cannot load the card library " + path + " (" + reason +
                                         "); check that it is installed, or give its path "
                                         "with --library");
    }
    return adopt(handle, path);
}

CardLibrary CardLibrary::adopt(void* handle, const std::string& path) {
    CardLibrary library;
    // Ownership comes first: when a resolve() below throws, the destructor of library closes the
    // handle.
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
    // Has to follow the lookup of findZunDevice, which it is given.
    platform::listInToolEncoding(table.findZunDevice);
    return library;
}

}  // namespace vorlan::cli
