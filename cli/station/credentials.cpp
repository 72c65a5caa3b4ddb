/*
 * Turns a credentials file or two environment variables into one user name and password.
 * readCredentials picks the source: given a file name, it reads the whole text and hands it to
 * parseCredentials, so the environment isn't consulted even when the file fails. Without one it
 * looks up both variables and returns nullopt when neither names a user. Input that can't be used
 * ends in a CliError with kExitUsage.
 */
#include "credentials.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "errors.hpp"

namespace vorlan::cli::station {

namespace {

constexpr std::string_view kFileForm =
    "write lines 'username=NAME' and 'password=SECRET' ('#' begins a comment)";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

const char* systemGetenv(const char* name) {
    return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
}

}  // namespace

Credentials parseCredentials(std::string_view text, const std::string& name) {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    // Uses <= so that the last line is handled without a newline after it; an empty text still
    // gives one empty line and ends at the missing user name below. Setting begin to size + 1 is
    // what stops the loop.
    while (begin <= text.size()) {
        const auto end = text.find('\n', begin);
        std::string_view line = text.substr(
            begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        begin = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        // Must go before the value is cut out: a password isn't trimmed, so the '\r' of a CRLF
        // file would become part of it.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Only for telling blank and comment lines. A '#' further on belongs to the value:
        // "password=a#b" gives "a#b".
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        // The line itself is never quoted back: it may hold the password.
        const std::string where = name + " line " + std::to_string(lineNumber);
        // Splits at the first '=', so a password may hold more of them: "password=a=b" gives
        // "a=b".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw CliError(kExitUsage, where + " is neither 'username=...' nor 'password=...'; " +
                                           std::string(kFileForm));
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        // A password is taken as written (it may begin or end with a
        // space); a user name without the spaces around it.
        const std::string_view raw = line.substr(equals + 1);
        const std::string value(key == "username" ? trimmed(raw) : raw);
        std::optional<std::string>* slot = nullptr;
        if (key == "username") {
            slot = &username;
        } else if (key == "password") {
            slot = &password;
        } else {
            throw CliError(kExitUsage, where + " is neither 'username=...' nor 'password=...'; " +
                                           std::string(kFileForm));
        }
        // Tests presence, not content: a second "username=" line is refused even if the first was
        // empty.
        if (slot->has_value()) {
            throw CliError(kExitUsage, where + " gives the " + std::string(key) +
                                           " a second time; give it once");
        }
        *slot = value;
    }
    if (!username || username->empty()) {
        throw CliError(kExitUsage,
                       name + " names no user (a line 'username=NAME'); " + std::string(kFileForm));
    }
    return Credentials{*username, password.value_or(std::string())};
}

std::optional<Credentials> readCredentials(const std::optional<std::string>& file,
                                           const char* (*getenv)(const char*)) {
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            // Saved first, as building the message may change errno.
            const int error = errno;
            throw CliError(kExitUsage, "cannot read the credentials file '" + *file +
                                           "': " + std::strerror(error) +
                                           "; give a file this user can read");
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            throw CliError(kExitUsage, "cannot read the credentials file '" + *file +
                                           "'; give a file this user can read");
        }
        return parseCredentials(text.str(), "the credentials file '" + *file + "'");
    }
    const auto lookup = getenv != nullptr ? getenv : &systemGetenv;
    const char* username = lookup("VORLAN_MQTT_USERNAME");
    const char* password = lookup("VORLAN_MQTT_PASSWORD");
    // A variable set to empty text counts as no user name.
    const bool hasUser = username != nullptr && *username != '\0';
    if (!hasUser) {
        // Tests for null only, so a password variable that is set but empty is refused too when
        // there is no user.
        if (password != nullptr) {
            throw CliError(kExitUsage,
                           "VORLAN_MQTT_PASSWORD is set but VORLAN_MQTT_USERNAME is not; set "
                           "the user name too");
        }
        return std::nullopt;
    }
    return Credentials{username, password != nullptr ? password : ""};
}

}  // namespace vorlan::cli::station
