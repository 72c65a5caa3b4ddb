// Opens an address in the user's browser: xdg-open on Linux, the shell's
// default on Windows. The address is handed over as one argument, never
// through a shell.
#ifndef VORLAN_PANEL_BROWSER_HPP
#define VORLAN_PANEL_BROWSER_HPP

#include <string>

namespace vorlan::cli {

// False when no browser could be started.
bool openBrowser(const std::string& address);

}  // namespace vorlan::cli

#endif
