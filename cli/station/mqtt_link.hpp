// A connection to an MQTT broker (3.1.1, over libmosquitto) that stays up:
// it tries each broker of a cluster in turn, connects again with back-off
// when the connection is lost, and never makes its caller wait for the
// network. What the caller publishes while it is down is refused (publish
// returns false), so that the caller knows what was not published.
//
// The network runs in the link's own thread; the callbacks are called in
// it, one at a time.
#ifndef VORLAN_CLI_STATION_MQTT_LINK_HPP
#define VORLAN_CLI_STATION_MQTT_LINK_HPP

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker_url.hpp"
#include "credentials.hpp"

namespace vorlan::cli::station {

// A message the broker publishes for the client when its connection is
// lost without a clean disconnect (its last will).
struct Will {
    std::string topic;
    std::string payload;
    bool retain = true;
};

struct LinkOptions {
    std::vector<BrokerUrl> brokers;  // tried in turn
    std::string clientId;
    // false: a persistent session; the broker keeps the subscriptions and
    // the QoS 1 messages for the client while it is away.
    bool cleanSession = true;
    std::optional<Credentials> credentials;
    std::string caFile;  // the CA that signs an mqtts broker's certificate
    std::optional<Will> will;
    unsigned keepaliveSeconds = 10;
    // Back-off between attempts: from the first, doubling, up to the most.
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds mostRetry{30'000};
};

// Why a connection could not be made.
enum class LinkRefusal {
    kNone,            // connected
    kUnreachable,     // no TCP connection (nothing listens, no route, no such host)
    kBadCredentials,  // the broker refused the user name or password
    kNotAuthorised,   // the broker refused this client
    kTls,             // the TLS handshake failed (a certificate not trusted, no TLS there)
    kOther,
};

class MqttLink {
  public:
    using OnMessage = std::function<void(const std::string& topic, std::string_view payload)>;
    // up: connected to broker (its URL as given); down: lost, why in words.
    using OnState = std::function<void(bool up, const std::string& broker, const std::string& why)>;

    MqttLink(LinkOptions options, OnMessage onMessage, OnState onState);
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;
    // Stops the thread and disconnects (without publishing anything).
    ~MqttLink();

    // Before start(): tries each broker once, in turn, until one accepts
    // the connection, waiting at most `wait` for each. kNone when
    // connected; else the last broker's refusal and a message naming it.
    std::pair<LinkRefusal, std::string> connectFirst(std::chrono::milliseconds wait);
    // The link's thread: the network, and connecting again after a loss
    // (to the next broker each time, with back-off), subscribing again to
    // every pattern each time it connects.
    void start();

    [[nodiscard]] bool connected() const;
    // The broker now connected to (as given), or the last one.
    [[nodiscard]] std::string broker() const;
    // Hands a message to the network thread; false when not connected or
    // refused. Never waits for the network.
    bool publish(const std::string& topic, std::string_view payload, int qos, bool retain);
    // Subscribes now (when connected) and on every connection from now on.
    void subscribe(const std::string& pattern, int qos);
    // QoS 1 messages handed on and not yet acknowledged by the broker.
    [[nodiscard]] std::size_t unacknowledged() const;
    // Publishes lastWords (topic, payload; retained, QoS 1) when connected,
    // waits at most `wait` for every message to be acknowledged, then
    // disconnects cleanly (the will is not published) and stops the thread.
    void stop(std::optional<std::pair<std::string, std::string>> lastWords,
              std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorlan::cli::station

#endif
