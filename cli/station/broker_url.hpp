// The brokers a station or a collector is given: --broker URL[,URL...],
// each mqtt://HOST:PORT (plain) or mqtts://HOST:PORT (TLS). Several are the
// nodes of one cluster, tried in turn.
#ifndef VORLAN_CLI_STATION_BROKER_URL_HPP
#define VORLAN_CLI_STATION_BROKER_URL_HPP

#include <string>
#include <string_view>
#include <vector>

namespace vorlan::cli::station {

struct BrokerUrl {
    bool tls = false;
    std::string host;   // a name, an IPv4 address, or an IPv6 one (given in [ ])
    unsigned port = 0;  // 1883 (mqtt) or 8883 (mqtts) when not given
    std::string text;   // as given, for messages
};

// Throws CliError (kExitUsage) naming what is wrong: no URL, another scheme,
// no host, a port not in 1 to 65535, a path or user part.
std::vector<BrokerUrl> parseBrokerUrls(std::string_view list);

}  // namespace vorlan::cli::station

#endif
