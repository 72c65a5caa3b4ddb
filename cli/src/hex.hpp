// Hexadecimal byte strings on the command line, and hex dumps of reports.
#ifndef VORLAN_CLI_HEX_HPP
#define VORLAN_CLI_HEX_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::cli {

// Parses bytes written as hex: "0102ff", "01 02 ff", "01:02:ff" or "1 2 ff".
// Spaces, tabs, colons, commas and dashes separate groups; a group of one or
// two digits is one byte, a longer group is read in pairs. Throws
// std::invalid_argument with a message that says what is wrong.
std::vector<uint8_t> parseHexBytes(std::string_view text);

// Parses hex bytes that must be exactly `expected` long; throws UsageError
// for command that says how many were given.
std::vector<uint8_t> parseHexBytesOfLength(std::string_view text, std::size_t expected,
                                           const std::string& what, const std::string& command);

// "0000  fb 6d 22 01 ...": 16 bytes a line, each line led by its offset.
std::string hexDump(std::span<const uint8_t> bytes);

}  // namespace vorlan::cli

#endif
