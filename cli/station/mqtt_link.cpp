#include "mqtt_link.hpp"

#include <mosquitto.h>
#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vorlan::cli::station {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The most QoS 1 messages (and their bytes) handed to libmosquitto and not
// yet acknowledged. libmosquitto queues without a bound behind its window
// of messages in flight; a broker that accepts the connection and then
// stalls would otherwise let the queue grow until memory runs out. Beyond
// these publish() refuses, as it does while the link is down, so that the
// caller knows what was not published.
constexpr std::size_t kMostUnacknowledged = 10'000;
constexpr std::size_t kMostUnacknowledgedBytes = std::size_t{64} * 1024 * 1024;
// QoS 1 messages on the wire at once, waiting for their acknowledgement.
constexpr unsigned kInflight = 50;
// The largest payload MQTT can carry.
constexpr std::size_t kMostPayload = 268'435'455;
// How long one turn of the network loop waits for the socket; a publish
// wakes it at once, so this only bounds how soon a stop is seen.
constexpr int kLoopMillis = 50;
// How long a reconnection waits for the broker's answer.
constexpr milliseconds kAnswerWait{10'000};
// How long a clean disconnect waits for the DISCONNECT to be written.
constexpr milliseconds kDisconnectWait{500};
// Debian's directory of the system's trusted CAs, for mqtts without --ca-file.
constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";

void initialiseLibrary() {
    static const bool kReady = (mosquitto_lib_init(), true);
    (void)kReady;
}

// Holds SIGPIPE back in this thread while it runs the network, and takes
// a pending one back before letting it through again. A write to a
// connection the broker has dropped raises SIGPIPE (OpenSSL writes TLS
// with plain write()), and the tool leaves SIGPIPE at its default, which
// would end it: the link must see the loss as an error, not die of it.
class PipeSignalHeld {
  public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
    ~PipeSignalHeld() {
        if (sigismember(&before_, SIGPIPE) == 0) {
            const timespec none{};
            while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

  private:
    sigset_t pipe_{};
    sigset_t before_{};
};

struct ClientDeleter {
    void operator()(mosquitto* client) const { mosquitto_destroy(client); }
};
using Client = std::unique_ptr<mosquitto, ClientDeleter>;

std::string secondsText(milliseconds wait) {
    const auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

// How the threads share the client. One thread at a time runs the network
// (mosquitto_loop, connecting, making a new client): the caller's thread in
// connectFirst and stop when there is no link thread, else the link's
// thread. The client is told it is threaded, so that publish and subscribe
// from other threads only queue their packets and wake the loop, which
// writes them. mutex guards this state; it is held across
// mosquitto_publish so that an acknowledgement, counted in the callback,
// never comes before its message is counted, and it is never held across
// mosquitto_loop, which calls the callbacks that take it. The callbacks
// call the caller's functions without it, so that those may publish. A
// callback must not call stop(): it would wait for its own thread.
struct MqttLink::State {
    LinkOptions options;
    OnMessage onMessage;
    OnState onState;

    // Written only by whichever thread runs the network (the caller's in
    // connectFirst, then the link's own), under mutex; read by the others
    // under mutex.
    Client client;
    bool clientTls = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool up = false;
    bool stopping = false;
    bool stopped = false;
    bool cleanStop = false;
    std::size_t current = 0;
    std::optional<int> connack;
    std::vector<std::pair<std::string, int>> patterns;
    std::unordered_map<int, std::size_t> unacknowledged;  // mid -> payload bytes
    std::size_t unacknowledgedBytes = 0;

    // libmosquitto's log lines are written from inside its calls, some of
    // them made while mutex is held: they have a lock of their own.
    std::mutex logMutex;
    std::string lastError;

    std::thread thread;

    State(LinkOptions o, OnMessage m, OnState s)
        : options(std::move(o)), onMessage(std::move(m)), onState(std::move(s)) {}

    [[nodiscard]] std::string brokerText() const {
        std::lock_guard lock(mutex);
        return options.brokers.empty() ? std::string() : options.brokers[current].text;
    }

    // Goes down, telling the caller when it was up.
    void goDown(const std::string& why) {
        std::string broker;
        {
            std::lock_guard lock(mutex);
            if (!up) {
                return;
            }
            up = false;
            broker = options.brokers[current].text;
        }
        changed.notify_all();
        if (onState) {
            onState(false, broker, why);
        }
    }

    static State& of(void* object) { return *static_cast<State*>(object); }

    static void onConnect(mosquitto* client, void* object, int code) {
        State& self = of(object);
        std::vector<std::pair<std::string, int>> patterns;
        std::string broker;
        {
            std::lock_guard lock(self.mutex);
            self.connack = code;
            if (code == 0) {
                self.up = true;
                patterns = self.patterns;
                broker = self.options.brokers[self.current].text;
            }
        }
        self.changed.notify_all();
        if (code != 0) {
            return;
        }
        for (const auto& [pattern, qos] : patterns) {
            mosquitto_subscribe(client, nullptr, pattern.c_str(), qos);
        }
        if (self.onState) {
            self.onState(true, broker, "connected");
        }
    }

    static void onDisconnect(mosquitto* /*client*/, void* object, int code) {
        State& self = of(object);
        std::string why;
        {
            std::lock_guard lock(self.mutex);
            why = self.cleanStop ? "stopped"
                  : code == 0    ? "disconnected"
                                 : mosquitto_strerror(code);
        }
        self.goDown(why);
    }

    static void onPublish(mosquitto* /*client*/, void* object, int mid) {
        State& self = of(object);
        {
            std::lock_guard lock(self.mutex);
            const auto found = self.unacknowledged.find(mid);
            if (found == self.unacknowledged.end()) {
                return;  // a QoS 0 message, written
            }
            self.unacknowledgedBytes -= found->second;
            self.unacknowledged.erase(found);
        }
        self.changed.notify_all();
    }

    static void onMessageArrived(mosquitto* /*client*/, void* object,
                                 const mosquitto_message* message) {
        State& self = of(object);
        if (self.onMessage && message != nullptr && message->topic != nullptr) {
            const std::string_view payload(
                static_cast<const char*>(message->payload),
                message->payload != nullptr ? static_cast<std::size_t>(message->payloadlen) : 0);
            self.onMessage(message->topic, payload);
        }
    }

    static void onLog(mosquitto* /*client*/, void* object, int level, const char* text) {
        if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) {
            return;
        }
        State& self = of(object);
        std::lock_guard lock(self.logMutex);
        self.lastError = text;
    }

    // A client set up for a plain or a TLS broker; an empty message when
    // it is ready.
    std::string makeClient(bool tls) {
        initialiseLibrary();
        Client made(mosquitto_new(options.clientId.empty() ? nullptr : options.clientId.c_str(),
                                  options.cleanSession, this));
        if (!made) {
            return options.clientId.empty() && !options.cleanSession
                       ? "a persistent session needs a client id"
                       : std::string("cannot make an MQTT client: ") + std::strerror(errno);
        }
        mosquitto* raw = made.get();
        mosquitto_int_option(raw, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Publishing from the caller's thread only queues: this thread writes.
        mosquitto_threaded_set(raw, true);
        mosquitto_max_inflight_messages_set(raw, kInflight);
        if (options.credentials) {
            const auto& c = *options.credentials;
            if (mosquitto_username_pw_set(raw, c.username.c_str(),
                                          c.password.empty() ? nullptr : c.password.c_str()) !=
                MOSQ_ERR_SUCCESS) {
                return "the user name is not valid UTF-8";
            }
        }
        if (options.will) {
            const auto& w = *options.will;
            if (mosquitto_will_set(raw, w.topic.c_str(), static_cast<int>(w.payload.size()),
                                   w.payload.data(), 1, w.retain) != MOSQ_ERR_SUCCESS) {
                return "the last will's topic '" + w.topic + "' is not a topic one can publish to";
            }
        }
        if (tls) {
            const bool ownCa = !options.caFile.empty();
            if (mosquitto_tls_set(raw, ownCa ? options.caFile.c_str() : nullptr,
                                  ownCa ? nullptr : kSystemCaDirectory, nullptr, nullptr,
                                  nullptr) != MOSQ_ERR_SUCCESS) {
                return ownCa ? "cannot read the CA file '" + options.caFile + "'"
                             : std::string("cannot use the system's CA certificates");
            }
            // The peer's certificate is checked, and the host name in it
            // (libmosquitto's default, said here so that it stays so).
            mosquitto_tls_opts_set(raw, 1, nullptr, nullptr);
            mosquitto_tls_insecure_set(raw, false);
        }
        mosquitto_connect_callback_set(raw, &State::onConnect);
        mosquitto_disconnect_callback_set(raw, &State::onDisconnect);
        mosquitto_publish_callback_set(raw, &State::onPublish);
        mosquitto_message_callback_set(raw, &State::onMessageArrived);
        mosquitto_log_callback_set(raw, &State::onLog);
        Client old;
        {
            std::lock_guard lock(mutex);
            old = std::move(client);
            client = std::move(made);
            clientTls = tls;
            // The messages of a client thrown away are gone with it.
            unacknowledged.clear();
            unacknowledgedBytes = 0;
        }
        return {};
    }

    std::pair<LinkRefusal, std::string> failure(const BrokerUrl& broker, int code, int error) {
        std::string logged;
        {
            std::lock_guard lock(logMutex);
            logged = lastError;
        }
        const std::string name = "the broker " + broker.text;
        switch (code) {
            case MOSQ_ERR_ERRNO:
                return {LinkRefusal::kUnreachable,
                        name + " cannot be reached (" + std::strerror(error) +
                            "); check the host and the port, and that the broker runs"};
            case MOSQ_ERR_EAI:
            case MOSQ_ERR_LOOKUP:
                return {LinkRefusal::kUnreachable, name + " cannot be reached (no such host: " +
                                                       broker.host + "); check the host name"};
            case MOSQ_ERR_TLS:
            case MOSQ_ERR_TLS_HANDSHAKE:
                return {LinkRefusal::kTls,
                        name + ": the TLS connection failed" +
                            (logged.empty() ? std::string() : " (" + logged + ")") +
                            "; check that --ca-file names the CA that signed the broker's "
                            "certificate and that the URL names a host the certificate is for"};
            case MOSQ_ERR_CONN_LOST:
            case MOSQ_ERR_PROTOCOL:
                if (broker.tls) {
                    return {LinkRefusal::kTls,
                            name +
                                " closed the connection during the TLS handshake; check that "
                                "the port serves TLS (mqtts) and trusts this client"};
                }
                return {LinkRefusal::kOther,
                        name +
                            " closed the connection before accepting it; check that the port "
                            "serves plain MQTT (for TLS give mqtts://)"};
            default:
                return {LinkRefusal::kOther,
                        name + " could not be connected to (" + mosquitto_strerror(code) + ")"};
        }
    }

    std::pair<LinkRefusal, std::string> refusal(const BrokerUrl& broker, int code) const {
        const std::string name = "the broker " + broker.text;
        const std::string where =
            "; check VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD, or the --credentials file";
        const std::string user =
            options.credentials ? "'" + options.credentials->username + "'" : std::string();
        // The answers of MQTT 3.1.1's CONNACK.
        switch (code) {
            case 4:
                return {LinkRefusal::kBadCredentials, name + " refused the user name " + user +
                                                          " or its password (bad user name or "
                                                          "password)" +
                                                          where};
            case 5:
                // Brokers (mosquitto 2 among them) answer a wrong password
                // with "not authorised" too: with credentials given, those are
                // what was refused.
                if (options.credentials) {
                    return {LinkRefusal::kBadCredentials, name + " refused the user name " + user +
                                                              " or its password (not authorised)" +
                                                              where};
                }
                return {LinkRefusal::kNotAuthorised,
                        name +
                            " refused a client without a user name (not authorised); give a user "
                            "name and password in VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD, "
                            "or with --credentials FILE"};
            case 2:
                return {LinkRefusal::kNotAuthorised,
                        name + " refused the client id '" + options.clientId +
                            "' (identifier rejected); give another client id"};
            case 1:
                return {LinkRefusal::kOther,
                        name + " refused the connection (it does not speak MQTT 3.1.1)"};
            case 3:
                return {LinkRefusal::kOther, name +
                                                 " refused the connection (server unavailable); "
                                                 "try again later or another broker"};
            default:
                return {LinkRefusal::kOther,
                        name + " refused the connection (" + mosquitto_connack_string(code) + ")"};
        }
    }

    // One attempt on one broker, waiting at most `wait` for its answer.
    std::pair<LinkRefusal, std::string> attempt(std::size_t index, milliseconds wait) {
        const BrokerUrl& broker = options.brokers[index];
        if (!client || clientTls != broker.tls) {
            if (auto problem = makeClient(broker.tls); !problem.empty()) {
                return {broker.tls ? LinkRefusal::kTls : LinkRefusal::kOther,
                        "the broker " + broker.text + ": " + problem};
            }
        }
        {
            std::lock_guard lock(mutex);
            current = index;
            connack.reset();
        }
        {
            std::lock_guard lock(logMutex);
            lastError.clear();
        }
        mosquitto* raw = client.get();
        errno = 0;
        int code = mosquitto_connect_async(raw, broker.host.c_str(), static_cast<int>(broker.port),
                                           static_cast<int>(options.keepaliveSeconds));
        if (code != MOSQ_ERR_SUCCESS) {
            return failure(broker, code, errno);
        }
        const auto deadline = Clock::now() + wait;
        while (true) {
            errno = 0;
            code = mosquitto_loop(raw, kLoopMillis, 1);
            const int error = errno;
            {
                std::lock_guard lock(mutex);
                if (connack) {
                    if (*connack == 0) {
                        return {LinkRefusal::kNone, {}};
                    }
                    return refusal(broker, *connack);
                }
                if (stopping) {
                    return {LinkRefusal::kOther, "stopped"};
                }
            }
            if (code != MOSQ_ERR_SUCCESS) {
                return failure(broker, code, error);
            }
            if (Clock::now() >= deadline) {
                return {LinkRefusal::kUnreachable,
                        "the broker " + broker.text + " did not answer within " +
                            secondsText(wait) + "; check the host and the port"};
            }
        }
    }

    [[nodiscard]] bool isUp() const {
        std::lock_guard lock(mutex);
        return up;
    }

    [[nodiscard]] bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // The link's thread: keeps the connection, and makes it again when lost.
    void run() {
        const PipeSignalHeld held;
        const std::size_t count = options.brokers.size();
        milliseconds delay = options.firstRetry;
        std::size_t next = 0;
        bool waitFirst = false;
        {
            std::lock_guard lock(mutex);
            next = up ? current : 0;
        }
        while (!isStopping()) {
            if (isUp()) {
                errno = 0;
                const int code = mosquitto_loop(client.get(), kLoopMillis, 1);
                const int error = errno;
                if (code != MOSQ_ERR_SUCCESS || !isUp()) {
                    goDown(code == MOSQ_ERR_ERRNO ? std::strerror(error)
                                                  : mosquitto_strerror(code));
                    next = (current + 1) % count;
                    waitFirst = true;
                }
                continue;
            }
            if (waitFirst) {
                std::unique_lock lock(mutex);
                if (changed.wait_for(lock, delay, [this] { return stopping; })) {
                    break;
                }
                delay = std::min(delay * 2, options.mostRetry);
            }
            waitFirst = true;
            if (attempt(next, kAnswerWait).first == LinkRefusal::kNone) {
                delay = options.firstRetry;
            } else {
                next = (next + 1) % count;
            }
        }
        disconnectCleanly();
    }

    // Sends DISCONNECT (the broker then drops the will) and closes.
    void disconnectCleanly() {
        {
            std::lock_guard lock(mutex);
            cleanStop = true;
        }
        if (client && mosquitto_socket(client.get()) >= 0 && isUp()) {
            if (mosquitto_disconnect(client.get()) == MOSQ_ERR_SUCCESS) {
                const auto deadline = Clock::now() + kDisconnectWait;
                while (mosquitto_socket(client.get()) >= 0 && Clock::now() < deadline) {
                    if (mosquitto_loop(client.get(), 10, 1) != MOSQ_ERR_SUCCESS) {
                        break;
                    }
                }
            }
        }
        goDown("stopped");
    }
};

MqttLink::MqttLink(LinkOptions options, OnMessage onMessage, OnState onState)
    : state_(
          std::make_unique<State>(std::move(options), std::move(onMessage), std::move(onState))) {
    initialiseLibrary();
}

MqttLink::~MqttLink() {
    const PipeSignalHeld held;
    stop(std::nullopt, milliseconds(0));
    // The client goes before the state its callbacks use.
    state_->client.reset();
}

std::pair<LinkRefusal, std::string> MqttLink::connectFirst(std::chrono::milliseconds wait) {
    State& s = *state_;
    if (s.options.brokers.empty()) {
        return {LinkRefusal::kOther, "no broker given"};
    }
    const PipeSignalHeld held;
    std::pair<LinkRefusal, std::string> result{LinkRefusal::kOther, {}};
    for (std::size_t index = 0; index < s.options.brokers.size(); ++index) {
        result = s.attempt(index, wait);
        if (result.first == LinkRefusal::kNone) {
            break;
        }
    }
    return result;
}

void MqttLink::start() {
    State& s = *state_;
    if (s.thread.joinable() || s.options.brokers.empty()) {
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) {
            return;
        }
    }
    s.thread = std::thread([&s] { s.run(); });
}

bool MqttLink::connected() const {
    return state_->isUp();
}

std::string MqttLink::broker() const {
    return state_->brokerText();
}

bool MqttLink::publish(const std::string& topic, std::string_view payload, int qos, bool retain) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.up || s.stopping || !s.client || payload.size() > kMostPayload) {
        return false;
    }
    if (qos > 0 && (s.unacknowledged.size() >= kMostUnacknowledged ||
                    s.unacknowledgedBytes + payload.size() > kMostUnacknowledgedBytes)) {
        return false;
    }
    // Held across the call: the acknowledgement, counted in the network
    // thread, may come before this returns.
    int mid = 0;
    if (mosquitto_publish(s.client.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), qos, retain) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    if (qos > 0) {
        s.unacknowledged[mid] = payload.size();
        s.unacknowledgedBytes += payload.size();
    }
    return true;
}

void MqttLink::subscribe(const std::string& pattern, int qos) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    const auto known = std::find_if(s.patterns.begin(), s.patterns.end(),
                                    [&](const auto& entry) { return entry.first == pattern; });
    if (known != s.patterns.end()) {
        known->second = qos;
    } else {
        s.patterns.emplace_back(pattern, qos);
    }
    if (s.up && s.client) {
        mosquitto_subscribe(s.client.get(), nullptr, pattern.c_str(), qos);
    }
}

std::size_t MqttLink::unacknowledged() const {
    std::lock_guard lock(state_->mutex);
    return state_->unacknowledged.size();
}

void MqttLink::stop(std::optional<std::pair<std::string, std::string>> lastWords,
                    std::chrono::milliseconds wait) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) {
            return;
        }
        s.stopped = true;
    }
    if (lastWords) {
        publish(lastWords->first, lastWords->second, 1, true);
    }
    const PipeSignalHeld held;
    const auto deadline = Clock::now() + wait;
    if (s.thread.joinable()) {
        std::unique_lock lock(s.mutex);
        s.changed.wait_until(lock, deadline, [&s] { return s.unacknowledged.empty() || !s.up; });
    } else if (s.client) {
        // No thread yet: this one runs the network while it waits.
        while (s.isUp() && Clock::now() < deadline) {
            {
                std::lock_guard lock(s.mutex);
                if (s.unacknowledged.empty()) {
                    break;
                }
            }
            if (mosquitto_loop(s.client.get(), 10, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.changed.notify_all();
    if (s.thread.joinable()) {
        s.thread.join();
    } else {
        s.disconnectCleanly();
    }
}

}  // namespace vorlan::cli::station
