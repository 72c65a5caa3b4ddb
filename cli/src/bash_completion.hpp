// The bash completion of the tool, made from its tables of commands and
// options: every command, option and listed value completes, and an
// option's file name completes as a file.
#ifndef VORLAN_CLI_BASH_COMPLETION_HPP
#define VORLAN_CLI_BASH_COMPLETION_HPP

#include <string>

namespace vorlan::cli {

// A bash script that defines _vorlan and completes vorlan with it.
std::string bashCompletion();

}  // namespace vorlan::cli

#endif
