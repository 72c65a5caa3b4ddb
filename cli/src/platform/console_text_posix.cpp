/*
 * Leaves console text to the terminal and hands argv's bytes on; only readCharacter interprets
 * bytes, by the locale that main() sets first.
 */
#include "platform/console_text.hpp"

namespace vorlan::cli::platform {

std::vector<std::string> arguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void prepareConsole() {}

bool isConsole(int /*fd*/) {
    return false;
}

bool writeToConsole(int /*fd*/, std::string_view /*text*/) {
    return false;
}

std::size_t readCharacter(std::string_view text, wchar_t& wide, std::mbstate_t& state) {
    // Empty text gives (std::size_t)-2; a character cut short leaves its first bytes in state.
    return std::mbrtowc(&wide, text.data(), text.size(), &state);
}

void listInToolEncoding(decltype(&::FindZunDevice)& /*findZunDevice*/) {}

}  // namespace vorlan::cli::platform
