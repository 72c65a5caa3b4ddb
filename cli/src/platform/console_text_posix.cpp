/*
 * Does nothing: isConsole is false for every descriptor, so a caller that asks it first never
 * reaches writeToConsole.
 */
#include "platform/console_text.hpp"

namespace vorlan::cli::platform {

void prepareConsole() {}

bool isConsole(int /*fd*/) {
    return false;
}

bool writeToConsole(int /*fd*/, std::string_view /*text*/) {
    return false;
}

void listInToolEncoding(decltype(&::FindZunDevice)& /*findZunDevice*/) {}

}  // namespace vorlan::cli::platform
