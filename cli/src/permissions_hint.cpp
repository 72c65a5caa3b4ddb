/*
 * Finds the attached cards whose hidraw node this process may not read and write, and words the
 * finding as one line of advice. unopenableCardNodes walks sysfs, isCard picks out the cards by
 * their uevent text, and the names collected are what permissionsHint takes. The device nodes
 * themselves are not opened.
 */
#include "permissions_hint.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"

namespace vorlan::cli {

namespace {

// The uevent line of the card's HID interface: bus 0003 is USB.
constexpr const char* kCardHidId = "HID_ID=0003:00000482:00005749";

bool isCard(const std::filesystem::path& uevent) {
    std::ifstream file(uevent);
    for (std::string line; std::getline(file, line);) {
        // The whole line must match; a uevent file that cannot be opened yields no lines and so
        // counts as no card.
        if (line == kCardHidId) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> unopenableCardNodes(const std::filesystem::path& root) {
    std::vector<std::string> nodes;
    if (!platform::kCardsBehindFilePermissions) {
        return nodes;
    }
    std::error_code error;
    const std::filesystem::path classDir = root / "sys/class/hidraw";
    // With the error code, a missing or unreadable folder gives an iterator already at its end, so
    // the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
        const std::string name = entry.path().filename().string();
        if (!isCard(entry.path() / "device/uevent")) {
            continue;
        }
        const std::filesystem::path node = root / "dev" / name;
        if (!platform::mayReadAndWrite(node)) {
            // The check looks below root, but the name given out is the real one.
            nodes.push_back("/dev/" + name);
        }
    }
    // Directory order is unspecified. The order is by text: hidraw10 comes before hidraw2.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

std::string permissionsHint(const std::vector<std::string>& nodes) {
    if (nodes.empty()) {
        return {};
    }
    std::string list;
    for (const std::string& node : nodes) {
        list += (list.empty() ? "" : ", ") + node;
    }
    const bool one = nodes.size() == 1;
    return std::string(one ? "a card is attached at " : "cards are attached at ") + list +
           ", but this user may not open " + (one ? "it" : "them") +
           "; install the udev rule 70-vorlan.rules that the vorlan package installs and "
           "re-plug the card, or, on a machine without a desktop login, add the user to the "
           "plugdev group (sudo usermod -aG plugdev $USER) and log in again";
}

}  // namespace vorlan::cli
