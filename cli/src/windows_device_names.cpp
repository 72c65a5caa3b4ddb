/*
 * Reduces a file name to the part before its first dot, without trailing spaces and in upper case,
 * and compares that with the reserved names: "com1 .txt" is tested as "COM1".
 */
#include "windows_device_names.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vorlan::cli {

bool namesWindowsDevice(std::string_view fileName) {
    std::string_view base = fileName.substr(0, fileName.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    std::string upper(base);
    // Changes ASCII letters alone, whatever the locale, so the bytes of a superscript digit stay
    // as they are.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) {
        return true;
    }
    if (upper.size() < 4 || (upper.substr(0, 3) != "COM" && upper.substr(0, 3) != "LPT")) {
        return false;
    }
    // The superscripts take more than one byte in UTF-8, hence the comparison as strings. "COM0"
    // and "COM10" match nothing here.
    const std::string_view number = std::string_view(upper).substr(3);
    // COM1 to COM9, and the superscript digits ¹ ² ³ Windows takes as well.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

}  // namespace vorlan::cli
