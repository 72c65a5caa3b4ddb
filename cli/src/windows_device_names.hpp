// The names Windows takes for a device in every folder: one rule for the
// tool's outputs on Windows and for the page's recording names, which the
// panel refuses on every system (a recording may be copied to Windows).
#ifndef VORLAN_CLI_WINDOWS_DEVICE_NAMES_HPP
#define VORLAN_CLI_WINDOWS_DEVICE_NAMES_HPP

#include <string_view>

namespace vorlan::cli {

// CON, NUL.csv, com1.txt, "LPT1 .log", COM¹: a file name (no folder) that
// Windows takes for a device, whatever follows its first dot (and spaces
// before it).
bool namesWindowsDevice(std::string_view fileName);

}  // namespace vorlan::cli

#endif
