/*
 * Decides whether a request may be served and whether a file name may be recorded to, working on
 * strings alone and keeping no state between calls. The host check cuts the port off and compares
 * what is left with the loopback names and the listening address. The origin check then builds on
 * that same host string, so it means something only for a host that has already passed. The name
 * check returns the first rule broken, or nothing when the name is accepted.
 */
#include "access_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "windows_device_names.hpp"

namespace vorlan::panel {

namespace {

// Counts bytes, not characters: 101 two-byte UTF-8 letters make 202 and are refused.
constexpr std::size_t kMostNameBytes = 200;

// 192.168.1.5 or [fe80::1]: digits and dots, or hex digits and colons in
// brackets.
bool isAddressLiteral(std::string_view name) {
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        return name.substr(1, name.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
    }
    // Tests the form only, four groups of digits at most, not that each is below 256.
    return !name.empty() && name.find_first_not_of("0123456789.") == std::string_view::npos &&
           std::count(name.begin(), name.end(), '.') == 3;
}

}  // namespace

std::string makeToken() {
    std::random_device source;
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        // Each 32-bit word gives eight digits, lowest four bits first: 0x1234abcd becomes
        // "dcba4321".
        uint32_t bits = source();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) {
            token.push_back(kDigits[bits & 0xf]);
        }
    }
    return token;
}

bool tokensEqual(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty one; equal sizes keep both indexes below
    // in range.
    if (given.size() != token.size() || token.empty()) {
        return false;
    }
    // Gathers the differing bits of all bytes without leaving early, so one mismatch anywhere
    // leaves it nonzero.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

bool hostAllowed(std::string_view host, std::string_view listen, unsigned port) {
    const std::string suffix = ":" + std::to_string(port);
    // Refusing a bare ":8080" too leaves at least one character for the name.
    if (host.size() <= suffix.size() || !host.ends_with(suffix)) {
        return false;
    }
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    constexpr std::array<std::string_view, 3> kLoopback = {"127.0.0.1", "localhost", "[::1]"};
    for (const std::string_view loopback : kLoopback) {
        if (name == loopback) {
            return true;
        }
    }
    // Another address only when the user chose to listen on it (or on
    // every address), and only as a literal address: a name is what a
    // rebinding attack makes point here.
    const bool anyAddress = listen == "0.0.0.0" || listen == "::";
    return anyAddress ? isAddressLiteral(name) : name == listen;
}

bool originAllowed(std::string_view origin, std::string_view host) {
    return origin.empty() || origin == "http://" + std::string(host);
}

std::optional<std::string> recordingNameRefused(std::string_view name) {
    if (name.empty()) {
        return "a file name";
    }
    if (name.size() > kMostNameBytes) {
        return "a file name of at most " + std::to_string(kMostNameBytes) + " bytes";
    }
    if (name == "." || name == ".." || name.find("..") != std::string_view::npos) {
        return "a file name without '..'";
    }
    for (const char c : name) {
        // Unsigned, because where char is signed the bytes of accented letters are negative and
        // would pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            return "a file name without a folder (no '/' or '\\'); files go to the recording "
                   "folder";
        }
        if (byte < 0x20 || byte == 0x7f || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|') {
            return "a file name without control characters or any of : * ? \" < > | (other "
                   "characters, spaces and accents too, are taken)";
        }
    }
    // front() and back() need the non-empty name ensured at the top.
    if (name.front() == '-' || name.front() == '.' || name.back() == ' ' || name.back() == '.') {
        return "a file name that does not start with '-' or '.' or end with ' ' or '.'";
    }
    if (cli::namesWindowsDevice(name)) {
        return "a file name that Windows does not take for a device (CON, PRN, AUX, NUL, COM1 "
               "to COM9, LPT1 to LPT9, with any extension)";
    }
    return std::nullopt;
}

}  // namespace vorlan::panel
