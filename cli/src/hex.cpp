/*
 * Turns hex text into bytes and bytes into a readable dump. parseHexBytes walks the text once,
 * checks each digit, cuts at separators and hands every finished group to appendGroup.
 * parseHexBytesOfLength wraps that parse, adds the length check and turns both kinds of failure
 * into a UsageError.
 */
#include "hex.hpp"

#include <stdexcept>

#include "errors.hpp"

namespace vorlan::cli {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == ':' || c == ',' || c == '-';
}

// The group must be non-empty and hold hex digits only; neither is checked here, as parseHexBytes
// has seen to both.
void appendGroup(std::string_view group, std::vector<uint8_t>& bytes) {
    if (group.size() > 2 && group.size() % 2 != 0) {
        throw std::invalid_argument("'" + std::string(group) + "' has an odd number of hex digits");
    }
    if (group.size() <= 2) {
        // A lone digit is the low half of its byte: "7" gives 0x07, while "ff" gives 15 * 16 + 15
        // = 255.
        const int high = group.size() == 2 ? hexDigit(group[0]) : 0;
        bytes.push_back(static_cast<uint8_t>(high * 16 + hexDigit(group.back())));
        return;
    }
    for (std::size_t i = 0; i < group.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(hexDigit(group[i]) * 16 + hexDigit(group[i + 1])));
    }
}

}  // namespace

std::vector<uint8_t> parseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::size_t start = 0;
    // Runs one step past the last character, so that a group ending with the text is added too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            // Neighbouring separators, as in "01, 02", leave nothing between them and add no byte;
            // empty text gives an empty result.
            if (i > start) {
                appendGroup(text.substr(start, i - start), bytes);
            }
            start = i + 1;
        } else if (hexDigit(text[i]) < 0) {
            throw std::invalid_argument("'" + std::string(1, text[i]) + "' is not a hex digit");
        }
    }
    return bytes;
}

std::vector<uint8_t> parseHexBytesOfLength(std::string_view text, std::size_t expected,
                                           const std::string& what, const std::string& command) {
    const std::string hint = "; see 'vorlan " + command + " --help'";
    std::vector<uint8_t> bytes;
    try {
        bytes = parseHexBytes(text);
    } catch (const std::invalid_argument& error) {
        throw UsageError(what + " is not hex bytes: " + error.what() + hint, command);
    }
    if (bytes.size() != expected) {
        throw UsageError(what + " must be " + std::to_string(expected) + " bytes, but " +
                             std::to_string(bytes.size()) +
                             (bytes.size() == 1 ? " was given" : " were given") + hint,
                         command);
    }
    return bytes;
}

std::string hexDump(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        // Shifts of 12, 8, 4 and 0 give four digits, highest first: offset 32 is 0x20 and prints
        // as 0020.
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kDigits[(offset >> shift) & 0xF];
        }
        out += ' ';
        for (std::size_t i = offset; i < offset + 16 && i < bytes.size(); ++i) {
            out += ' ';
            out += kDigits[bytes[i] >> 4];
            out += kDigits[bytes[i] & 0xF];
        }
        out += '\n';
    }
    return out;
}

}  // namespace vorlan::cli
