// Why a card that is plugged in cannot be used: on Linux the library
// opens the card's hidraw node, which udev gives to root alone unless a rule
// says otherwise.
#ifndef VORLAN_CLI_PERMISSIONS_HINT_HPP
#define VORLAN_CLI_PERMISSIONS_HINT_HPP

#include <filesystem>
#include <string>
#include <vector>

namespace vorlan::cli {

// The hidraw nodes ("/dev/hidraw3") of the cards (USB, vendor 0x0482,
// product 0x5749) that this process may not open for reading and writing.
// root stands for "/": the sysfs and dev trees are looked up below it, so
// that a fake tree can stand in for them.
std::vector<std::string> unopenableCardNodes(const std::filesystem::path& root);

// The hint for those nodes, one line without "vorlan: " in front; empty
// when nodes is empty.
std::string permissionsHint(const std::vector<std::string>& nodes);

}  // namespace vorlan::cli

#endif
