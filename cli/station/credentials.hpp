// The user name and password a station or a collector gives its broker:
// never on the command line (which every user of the machine can read),
// but from the environment (VORLAN_MQTT_USERNAME, VORLAN_MQTT_PASSWORD) or
// from a file (--credentials FILE) of lines "username=NAME" and
// "password=SECRET" ('#' begins a comment line). The file wins over the
// environment.
#ifndef VORLAN_CLI_STATION_CREDENTIALS_HPP
#define VORLAN_CLI_STATION_CREDENTIALS_HPP

#include <optional>
#include <string>
#include <string_view>

namespace vorlan::cli::station {

struct Credentials {
    std::string username;
    std::string password;  // may be empty: a user without a password
};

// getenv: the environment's (a test gives its own). Throws CliError
// (kExitUsage) for a file that cannot be read or holds other lines, or a
// password without a user name.
std::optional<Credentials> readCredentials(const std::optional<std::string>& file,
                                           const char* (*getenv)(const char*) = nullptr);
// The same from a file's text (name: for messages).
Credentials parseCredentials(std::string_view text, const std::string& name);

}  // namespace vorlan::cli::station

#endif
