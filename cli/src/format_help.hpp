// The help's section on the output formats, made from the formats' own
// names and headers, so that it names every column the files have.
#ifndef VORLAN_CLI_FORMAT_HELP_HPP
#define VORLAN_CLI_FORMAT_HELP_HPP

#include <string>

namespace vorlan::cli {

// "formats (--format):" and a paragraph for each format, its columns
// included; no blank line at the end.
std::string formatsHelp();

}  // namespace vorlan::cli

#endif
