// The manual page vorlan(1), made from the same tables as the help, so that
// it says what the help says and cannot fall behind it.
#ifndef VORLAN_CLI_MANUAL_PAGE_HPP
#define VORLAN_CLI_MANUAL_PAGE_HPP

#include <string>
#include <string_view>

namespace vorlan::cli {

// The page in man(7) markup; date (YYYY-MM-DD) is the release's.
std::string manualPage(std::string_view date);

// text with what roff would take as markup escaped: backslashes, hyphens
// (which roff may print as a dash) and a leading dot or quote.
std::string roffEscaped(std::string_view text);

}  // namespace vorlan::cli

#endif
