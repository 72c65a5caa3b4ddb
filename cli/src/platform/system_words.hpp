// The words of the tool's help, errors and hints that name things of one
// system: the commands that show a card, the loader's search, the signals.
// Everything else the tool says is the same on every system.
#ifndef VORLAN_CLI_PLATFORM_SYSTEM_WORDS_HPP
#define VORLAN_CLI_PLATFORM_SYSTEM_WORDS_HPP

#include <string_view>

namespace vorlan::cli::platform {

#ifdef _WIN32

// hidapi loads hid.dll and cfgmgr32.dll and looks up functions Windows has
// had since Vista: a failure means an older Windows or a damaged one.
inline constexpr std::string_view kHidLayerFailed =
    "the HID layer could not be initialised; Windows' hid.dll or cfgmgr32.dll could not be "
    "used (Windows Vista or later is needed): try again";
inline constexpr std::string_view kNoCardFound =
    "no card found; check that the card is plugged in (Device Manager lists it under Human "
    "Interface Devices; pnputil /enum-devices /connected shows VID_0482&PID_5749) and try "
    "again";
// LoadLibraryEx with no flags: the standard DLL search order.
inline constexpr std::string_view kLibraryNote =
    "--library NAME: a NAME with a folder is the path of the library file\n"
    "(.\\mine.dll for one in the current folder); a NAME without a folder is\n"
    "looked up in Windows' DLL search order (the folder of vorlan.exe, the\n"
    "system folders, the current folder, then PATH), as a program's DLLs are.";
inline constexpr std::string_view kOutputFailedMeaning =
    "the output could not be written (a full disk, a file another program holds open)";
inline constexpr std::string_view kInterruptedMeaning =
    "stopped by Ctrl-C or Ctrl-Break, or the console closed (read, record, view)";
// The simulated card library's file name, which --library may give too,
// and what ends the folder part of a path.
inline constexpr std::string_view kSimulatedLibraryFile = "vorlan-simulated.dll";
inline constexpr const char* kPathSeparators = "/\\:";

#else

inline constexpr std::string_view kHidLayerFailed =
    "the HID layer could not be initialised; check that the hidraw driver is loaded "
    "(ls /dev/hidraw*) and try again";
inline constexpr std::string_view kNoCardFound =
    "no card found; check that the card is plugged in (lsusb shows 0482:5749) and try "
    "again";
// A name without a slash goes to dlopen as it is, which searches as the
// loader does for a program's own libraries.
inline constexpr std::string_view kLibraryNote =
    "--library NAME: a NAME with a slash is the path of the library file\n"
    "(./libmine.so for one in the current directory); a NAME without a slash\n"
    "is looked up by the system loader's own search (LD_LIBRARY_PATH, its\n"
    "cache and the system's library directories), as a program's libraries are.";
inline constexpr std::string_view kOutputFailedMeaning =
    "the output could not be written (a full disk, > /dev/full)";
inline constexpr std::string_view kInterruptedMeaning =
    "stopped by Ctrl-C, SIGTERM or SIGHUP (read, record, view)";
inline constexpr std::string_view kSimulatedLibraryFile = "libvorlan-simulated.so";
inline constexpr const char* kPathSeparators = "/";

#endif

}  // namespace vorlan::cli::platform

#endif
