/*
 * Turns the --broker text into a list of brokers, or throws a usage error at the first thing
 * wrong. parseBrokerUrls cuts the list at its commas, and parseOne takes each piece apart: the
 * scheme sets TLS and the default port, one closing slash is dropped, then host and port are
 * split. Errors within a URL go through refuse, which adds a hint to what is wrong. No name is
 * looked up, so a well-formed host that does not exist passes.
 */
#include "broker_url.hpp"

#include <arpa/inet.h>

#include <string>

#include "errors.hpp"

namespace vorlan::cli::station {

namespace {

constexpr std::string_view kForm = "give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";

[[noreturn]] void refuse(std::string_view url, std::string_view what, std::string_view hint) {
    throw CliError(kExitUsage, "--broker '" + std::string(url) + "': " + std::string(what) + "; " +
                                   std::string(hint));
}

// Dotted IPv4 addresses pass as names do. An empty host would pass too, so parseOne refuses that
// before it calls this.
bool validHostName(std::string_view host) {
    for (const char c : host) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

unsigned parsePort(std::string_view url, std::string_view digits) {
    // At most five digits keep the sum below 100000, so it cannot overflow before the range is
    // checked; leading zeros count as digits, so "01883" is 1883 but "001883" is refused.
    if (digits.empty() || digits.size() > 5) {
        refuse(url, "the port must be a number from 1 to 65535", kForm);
    }
    unsigned port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            refuse(url, "the port must be a number from 1 to 65535", kForm);
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port < 1 || port > 65535) {
        refuse(url, "the port must be a number from 1 to 65535", kForm);
    }
    return port;
}

BrokerUrl parseOne(std::string_view url) {
    BrokerUrl broker;
    broker.text = std::string(url);
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        broker.port = 1883;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        broker.tls = true;
        broker.port = 8883;
    } else if (const auto colon = url.find("://"); colon != std::string_view::npos) {
        refuse(url,
               "the scheme '" + std::string(url.substr(0, colon)) + "' is not one of mqtt or mqtts",
               kForm);
    } else {
        refuse(url, "not a broker URL", kForm);
    }
    if (rest.find('@') != std::string_view::npos) {
        refuse(url,
               "a user name or password does not go in the URL, where every user of the "
               "machine can read it on the command line",
               "give them in VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD, or in a file with "
               "--credentials FILE");
    }
    // A single closing slash is harmless; a path, a query or a fragment is
    // not something an MQTT broker has.
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    // One closing slash is gone by now, so "host/" passes while "host//" and "host/path" are
    // refused.
    if (rest.find_first_of("/?#") != std::string_view::npos) {
        refuse(url, "an MQTT broker URL has no path, query or fragment", kForm);
    }
    std::string_view port;
    // Brackets are handled before any search for the port, since the colons inside them belong to
    // the address. For "[::1]:1884" the host becomes "::1" and the port 1884.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            refuse(url, "an IPv6 address opened with '[' is not closed with ']'",
                   "give mqtt://[ADDRESS]:PORT");
        }
        broker.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) {
                refuse(url, "only ':PORT' may follow the IPv6 address",
                       "give mqtt://[ADDRESS]:PORT");
            }
            // A colon with nothing behind it leaves an empty port, which parsePort refuses;
            // without the colon the scheme's default stays.
            port = after.substr(1);
            broker.port = parsePort(url, port);
        }
        in6_addr address{};
        if (broker.host.empty()) {
            refuse(url, "no host", kForm);
        }
        // The call serves as a check: the parsed bytes are dropped, and host keeps the text
        // without its brackets.
        if (inet_pton(AF_INET6, broker.host.c_str(), &address) != 1) {
            refuse(url, "'" + broker.host + "' is not an IPv6 address",
                   "give mqtt://[ADDRESS]:PORT");
        }
        return broker;
    }
    const auto colon = rest.find(':');
    // Two colons can't be HOST:PORT. Without this, "::1" would be cut at its first colon and
    // reported as having no host.
    if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos) {
        refuse(url, "an IPv6 address must be written in [ ]", "give mqtt://[ADDRESS]:PORT");
    }
    broker.host = std::string(rest.substr(0, colon));
    if (broker.host.empty()) {
        refuse(url, "no host", kForm);
    }
    if (!validHostName(broker.host)) {
        refuse(url, "'" + broker.host + "' is not a host name or an address", kForm);
    }
    if (colon != std::string_view::npos) {
        broker.port = parsePort(url, rest.substr(colon + 1));
    }
    return broker;
}

}  // namespace

// The brokers keep the order of the list, and duplicates stay. One bad URL fails the whole list,
// so a caller never gets part of it.
std::vector<BrokerUrl> parseBrokerUrls(std::string_view list) {
    std::vector<BrokerUrl> brokers;
    if (list.empty()) {
        throw CliError(kExitUsage, "--broker needs at least one URL; " + std::string(kForm));
    }
    std::size_t begin = 0;
    while (true) {
        const auto comma = list.find(',', begin);
        const std::string_view url = list.substr(
            begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        // Catches a leading, doubled or closing comma. After a closing comma begin equals the
        // list's size, where substr still gives an empty view and does not throw.
        if (url.empty()) {
            throw CliError(kExitUsage, "--broker '" + std::string(list) +
                                           "': an empty URL in the list; separate URLs with "
                                           "single commas");
        }
        brokers.push_back(parseOne(url));
        if (comma == std::string_view::npos) {
            break;
        }
        begin = comma + 1;
    }
    return brokers;
}

}  // namespace vorlan::cli::station
