// Text on each system's console. The tool's text is UTF-8 throughout. On
// POSIX the locale says how a terminal shows it, and nothing is converted.
// On Windows a console shows characters, not bytes: what goes to one is
// written as UTF-16 (WriteConsoleW), which shows the same on every console
// and code page and leaves the console's settings alone; files and pipes get
// the UTF-8 bytes. The card library there lists names in the locale of
// msvcrt.dll, which the tool leaves at "C" as every host has it: Latin-1,
// which the tool turns into UTF-8 at once.
#ifndef VORLAN_CLI_PLATFORM_CONSOLE_TEXT_HPP
#define VORLAN_CLI_PLATFORM_CONSOLE_TEXT_HPP

#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan.h"

namespace vorlan::cli::platform {

// The program's arguments after its name, in the tool's encoding: on
// Windows taken as UTF-16 from the command line (GetCommandLineW) and made
// UTF-8, whatever the code page; on POSIX argv's bytes.
std::vector<std::string> arguments(int argc, char** argv);

// Called once at the start of main(): on Windows, stdout and stderr write
// bytes as they are (no "\r" added), std::cout and std::cerr reach a
// console as characters, and a console takes the progress line's escape
// sequence.
void prepareConsole();

// Whether fd is a console that writeToConsole must write; false on POSIX.
bool isConsole(int fd);
// Writes UTF-8 text to a console; false when that fails.
bool writeToConsole(int fd, std::string_view text);

// Reads the character at the start of text in the tool's encoding (the
// locale's on POSIX, UTF-8 on Windows), as std::mbrtowc does: its length in
// bytes, 0 for a zero byte, (std::size_t)-1 or -2 for bytes that make no
// character. Windows gives a character beyond U+FFFF as U+FFFD.
std::size_t readCharacter(std::string_view text, wchar_t& wide, std::mbstate_t& state);

// Makes findZunDevice give the card list in UTF-8 where the library gives
// it in another encoding (Windows); leaves it as it is elsewhere.
void listInToolEncoding(decltype(&::FindZunDevice)& findZunDevice);

}  // namespace vorlan::cli::platform

#endif
