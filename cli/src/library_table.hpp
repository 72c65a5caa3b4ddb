// The nine card functions the tool calls, as a table of pointers: the
// shipped library linked in, the simulated card library, or any library
// with the same exports loaded at run time.
#ifndef VORLAN_CLI_LIBRARY_TABLE_HPP
#define VORLAN_CLI_LIBRARY_TABLE_HPP

#include <cstddef>
#include <memory>
#include <string>

#include "vorlan.h"

// hidapi's device list, which the card libraries export beside their own
// functions; only card_identity.cpp looks inside it.
struct hid_device_info;
struct hid_device_;

namespace vorlan::cli {

struct LibraryTable {
    decltype(&::FindDevice) findDevice = nullptr;
    decltype(&::FindZunDevice) findZunDevice = nullptr;
    decltype(&::OpenZunDevice) openZunDevice = nullptr;
    decltype(&::CloseZunDevice) closeZunDevice = nullptr;
    decltype(&::GetZunData) getZunData = nullptr;
    decltype(&::ZunSencer) zunSencer = nullptr;
    decltype(&::SetZunParam) setZunParam = nullptr;
    decltype(&::GetZunOnce) getZunOnce = nullptr;
    decltype(&::SetZunOnce) setZunOnce = nullptr;
    // Three of hidapi's functions, through which the tool knows each card
    // by its path and serial number; null in a library that lacks them.
    hid_device_info* (*hidEnumerate)(unsigned short vendorId, unsigned short productId) = nullptr;
    void (*hidFreeEnumeration)(hid_device_info* devices) = nullptr;
    int (*hidGetSerialNumberString)(hid_device_* device, wchar_t* text,
                                    std::size_t length) = nullptr;
};

// The library behind a table. A loaded one stays open while this lives.
class CardLibrary {
  public:
    // The shipped library the tool is linked against.
    static CardLibrary linked();
    // The simulated card library: libvorlan-simulated.so.0 from the folder
    // of the linked library, or else wherever the dynamic loader finds it;
    // on Windows vorlan-simulated.dll from the tool's own folder only.
    static CardLibrary simulated();
    // Any library with the nine exports. Throws CliError (kExitLibrary)
    // when it cannot be loaded or lacks an export.
    static CardLibrary load(const std::string& path);

    [[nodiscard]] const LibraryTable& table() const { return table_; }

  private:
    // Takes over handle and fills the table from it.
    static CardLibrary adopt(void* handle, const std::string& path);

    struct Closer {
        void operator()(void* handle) const;
    };
    LibraryTable table_;
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace vorlan::cli

#endif
