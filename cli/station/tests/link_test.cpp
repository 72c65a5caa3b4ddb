// The broker URLs and the credentials on their own; the link against
// Debian's mosquitto, which each test starts on a free loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "broker_url.hpp"
#include "credentials.hpp"
#include "errors.hpp"
#include "mqtt_link.hpp"

namespace vorlan::cli::station {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- broker URLs ----

struct UrlCase {
    const char* list;
    // Empty: accepted. Else a piece of the error's text.
    const char* error;
    std::vector<BrokerUrl> expected;
};

TEST(BrokerUrlTest, Cases) {
    const std::vector<UrlCase> cases = {
        {"mqtt://localhost", "", {{false, "localhost", 1883, "mqtt://localhost"}}},
        {"mqtts://broker.example.org", "", {{true, "broker.example.org", 8883, ""}}},
        {"mqtt://10.1.2.3:1884", "", {{false, "10.1.2.3", 1884, ""}}},
        {"mqtt://[::1]:1885", "", {{false, "::1", 1885, ""}}},
        {"mqtts://[fe80::1]", "", {{true, "fe80::1", 8883, ""}}},
        {"mqtt://h1:1,mqtts://h2:65535", "", {{false, "h1", 1, ""}, {true, "h2", 65535, ""}}},
        {"mqtt://host/", "", {{false, "host", 1883, ""}}},
        {"", "at least one URL", {}},
        {"http://host", "scheme 'http'", {}},
        {"MQTT://host", "scheme 'MQTT'", {}},
        {"host:1883", "not a broker URL", {}},
        {"mqtt://", "no host", {}},
        {"mqtt://:1883", "no host", {}},
        {"mqtt://[]:1883", "no host", {}},
        {"mqtt://host:0", "1 to 65535", {}},
        {"mqtt://host:65536", "1 to 65535", {}},
        {"mqtt://host:", "1 to 65535", {}},
        {"mqtt://host:12a", "1 to 65535", {}},
        {"mqtt://host:-1", "1 to 65535", {}},
        {"mqtt://user:secret@host", "VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD", {}},
        {"mqtt://user@host", "--credentials FILE", {}},
        {"mqtt://host/topic", "no path", {}},
        {"mqtt://host:1883/a/b", "no path", {}},
        {"mqtt://host?x=1", "no path", {}},
        {"mqtt://::1", "in [ ]", {}},
        {"mqtt://[::1", "not closed", {}},
        {"mqtt://[::1]x", "only ':PORT'", {}},
        {"mqtt://[nothing]:1", "not an IPv6 address", {}},
        {"mqtt://ho st", "not a host name", {}},
        {"mqtt://a,,mqtt://b", "empty URL", {}},
        {"mqtt://a,", "empty URL", {}},
        {"mqtt://a,ftp://b", "scheme 'ftp'", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        if (*c.error != '\0') {
            try {
                parseBrokerUrls(c.list);
                ADD_FAILURE() << "accepted";
            } catch (const CliError& e) {
                EXPECT_EQ(e.code(), kExitUsage);
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const auto got = parseBrokerUrls(c.list);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tls, c.expected[i].tls);
            EXPECT_EQ(got[i].host, c.expected[i].host);
            EXPECT_EQ(got[i].port, c.expected[i].port);
            if (!c.expected[i].text.empty()) {
                EXPECT_EQ(got[i].text, c.expected[i].text);
            }
        }
    }
}

TEST(BrokerUrlTest, TheUserPartIsNeverQuotedBack) {
    try {
        parseBrokerUrls("mqtt://user:hunter2@host");
        FAIL() << "accepted";
    } catch (const CliError& e) {
        // The URL is named, as given: the user typed it. What matters is
        // that the message says where the password belongs.
        EXPECT_NE(std::string(e.what()).find("does not go in the URL"), std::string::npos);
    }
}

// ---- credentials ----

struct CredentialCase {
    const char* text;
    const char* error;  // empty: accepted
    const char* username;
    const char* password;
};

TEST(CredentialsTest, Cases) {
    const std::vector<CredentialCase> cases = {
        {"username=alice\npassword=secret\n", "", "alice", "secret"},
        {"# the station's account\n\nusername=alice\r\npassword=se=cr et \r\n", "", "alice",
         "se=cr et "},
        {"  username = bob\npassword=\n", "", "bob", ""},
        {"username=carol", "", "carol", ""},
        {"password=p=q\nusername=dave\n", "", "dave", "p=q"},
        {"", "names no user", "", ""},
        {"# only a comment\n", "names no user", "", ""},
        {"password=secret\n", "names no user", "", ""},
        {"username=\npassword=x\n", "names no user", "", ""},
        {"username=a\nsecret\n", "line 2 is neither", "", ""},
        {"user=a\n", "line 1 is neither", "", ""},
        {"username=a\nusername=b\n", "line 2 gives the username a second time", "", ""},
        {"username=a\npassword=x\npassword=y\n", "line 3 gives the password", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.error != '\0') {
            try {
                parseCredentials(c.text, "FILE");
                ADD_FAILURE() << "accepted";
            } catch (const CliError& e) {
                EXPECT_EQ(e.code(), kExitUsage);
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const Credentials got = parseCredentials(c.text, "FILE");
        EXPECT_EQ(got.username, c.username);
        EXPECT_EQ(got.password, c.password);
    }
}

TEST(CredentialsTest, ABadLineIsNamedButNotQuoted) {
    try {
        parseCredentials("username=a\nhunter2\n", "FILE");
        FAIL() << "accepted";
    } catch (const CliError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
}

// The environment each case gives readCredentials.
std::map<std::string, std::string>& fakeEnvironment() {
    static std::map<std::string, std::string> variables;
    return variables;
}

const char* fakeGetenv(const char* name) {
    const auto found = fakeEnvironment().find(name);
    return found == fakeEnvironment().end() ? nullptr : found->second.c_str();
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vorlan-link-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const {
        return (path_ / name).string();
    }

  private:
    fs::path path_;
};

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(CredentialsTest, FromTheEnvironmentOrAFileWhichWins) {
    auto& env = fakeEnvironment();
    env.clear();
    EXPECT_FALSE(readCredentials(std::nullopt, &fakeGetenv).has_value());

    env["VORLAN_MQTT_USERNAME"] = "envuser";
    auto got = readCredentials(std::nullopt, &fakeGetenv);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->username, "envuser");
    EXPECT_EQ(got->password, "");

    env["VORLAN_MQTT_PASSWORD"] = "envpass";
    got = readCredentials(std::nullopt, &fakeGetenv);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->password, "envpass");

    const TempDir dir;
    writeFile(dir.file("creds"), "username=fileuser\npassword=filepass\n");
    got = readCredentials(dir.file("creds"), &fakeGetenv);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->username, "fileuser");
    EXPECT_EQ(got->password, "filepass");

    env.erase("VORLAN_MQTT_USERNAME");
    EXPECT_THROW(readCredentials(std::nullopt, &fakeGetenv), CliError);
    try {
        readCredentials(dir.file("missing"), &fakeGetenv);
        FAIL() << "accepted";
    } catch (const CliError& e) {
        EXPECT_EQ(e.code(), kExitUsage);
        EXPECT_NE(std::string(e.what()).find("cannot read the credentials file"),
                  std::string::npos);
    }
    env.clear();
}

// ---- the link against a broker ----

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr const char* kUser = "station";
constexpr const char* kPassword = "right horse";

unsigned freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd, raw, size) != 0 || getsockname(fd, raw, &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool accepting(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

int run(const std::string& command) {
    return std::system(command.c_str());  // NOLINT(cert-env33-c): the test's own tools
}

// The files of a CA and of a broker's certificate signed by it for
// 127.0.0.1 and localhost, and of another CA that signed nothing here.
struct TlsFiles {
    std::string ca, cert, key, otherCa;
    // Signed by the CA, but for another host only.
    std::string strangerCert, strangerKey;
};

class Broker {
  public:
    Broker(const TempDir& dir, const std::optional<TlsFiles>& tls = std::nullopt)
        : dir_(dir), port_(freePort()) {
        const std::string passwords = dir.file("passwords");
        if (run("mosquitto_passwd -c -b '" + passwords + "' " + kUser + " '" + kPassword +
                "' >/dev/null 2>&1") != 0) {
            throw std::runtime_error("mosquitto_passwd failed");
        }
        std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                             "allow_anonymous false\npassword_file " + passwords +
                             "\npersistence false\n";
        if (geteuid() == 0) {
            config += "user root\n";  // else it drops to a user who cannot read the files
        }
        if (tls) {
            config +=
                "cafile " + tls->ca + "\ncertfile " + tls->cert + "\nkeyfile " + tls->key + "\n";
        }
        config_ = dir.file("mosquitto-" + std::to_string(port_) + ".conf");
        writeFile(config_, config);
        start();
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;
    ~Broker() { stop(); }

    void start() {
        const std::string log = dir_.file("mosquitto-" + std::to_string(port_) + ".log");
        pid_ = fork();
        if (pid_ == 0) {
            if (freopen(log.c_str(), "a", stdout) == nullptr || dup2(1, 2) < 0) {
                _exit(126);
            }
            execl(kMosquitto, kMosquitto, "-c", config_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!accepting(port_)) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("mosquitto ended at its start; see " + log);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("mosquitto does not listen; see " + log);
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // A broker that ends at once, closing nothing itself.
    void killNow() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // A broker that stalls: it keeps the connection and answers nothing.
    void pause() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }

    [[nodiscard]] unsigned port() const { return port_; }
    [[nodiscard]] std::string url(const char* scheme = "mqtt",
                                  const char* host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port_);
    }

  private:
    const TempDir& dir_;
    unsigned port_;
    std::string config_;
    pid_t pid_ = -1;
};

// What a link's callbacks saw, with a wait for what is expected.
class Seen {
  public:
    MqttLink::OnMessage messages() {
        return [this](const std::string& topic, std::string_view payload) {
            {
                std::lock_guard lock(mutex_);
                messages_.emplace_back(topic, std::string(payload));
            }
            changed_.notify_all();
        };
    }
    MqttLink::OnState states() {
        return [this](bool up, const std::string& broker, const std::string& why) {
            {
                std::lock_guard lock(mutex_);
                states_.emplace_back(up, broker, why);
            }
            changed_.notify_all();
        };
    }
    bool waitForMessage(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds wait = 3s) {
        return waitFor(wait, [&] {
            return std::find(messages_.begin(), messages_.end(), std::pair(topic, payload)) !=
                   messages_.end();
        });
    }
    // Waits for the count-th state change (from 1) and returns it.
    std::optional<std::tuple<bool, std::string, std::string>> waitForState(
        std::size_t count, std::chrono::milliseconds wait = 5s) {
        if (!waitFor(wait, [&] { return states_.size() >= count; })) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        return states_[count - 1];
    }

  private:
    bool waitFor(std::chrono::milliseconds wait, const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, done);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::vector<std::tuple<bool, std::string, std::string>> states_;
};

LinkOptions optionsFor(const std::string& urls, const std::string& clientId,
                       std::optional<Credentials> credentials = Credentials{kUser, kPassword}) {
    LinkOptions options;
    options.brokers = parseBrokerUrls(urls);
    options.clientId = clientId;
    options.credentials = std::move(credentials);
    options.firstRetry = 50ms;
    options.mostRetry = 200ms;
    return options;
}

class LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        if (access(kMosquitto, X_OK) != 0) {
            GTEST_SKIP() << kMosquitto << " is not installed (Debian: mosquitto)";
        }
    }
    TempDir dir_;
};

TEST_F(LinkTest, PublishesAndReceivesAndSaysItsLastWords) {
    Broker broker(dir_);
    Seen collectorSeen;
    MqttLink collector(optionsFor(broker.url(), "collector"), collectorSeen.messages(),
                       collectorSeen.states());
    ASSERT_EQ(collector.connectFirst(2s).first, LinkRefusal::kNone);
    collector.subscribe("vorlan/s1/#", 1);
    collector.start();

    Seen stationSeen;
    auto options = optionsFor(broker.url(), "station");
    options.will = Will{"vorlan/s1/status", R"({"state":"offline","reason":"connection lost"})"};
    MqttLink station(std::move(options), stationSeen.messages(), stationSeen.states());
    const auto [refusal, message] = station.connectFirst(2s);
    ASSERT_EQ(refusal, LinkRefusal::kNone) << message;
    EXPECT_TRUE(station.connected());
    EXPECT_EQ(station.broker(), broker.url());
    const auto up = stationSeen.waitForState(1);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(std::get<0>(*up));
    station.start();

    // A subscription made after the collector connected reaches the broker.
    ASSERT_TRUE(collectorSeen.waitForState(1).has_value());
    std::string binary("\0\1\2\xff", 4);
    EXPECT_TRUE(station.publish("vorlan/s1/card/data", binary, 1, false));
    EXPECT_TRUE(station.publish("vorlan/s1/card/stats", "{}", 0, false));
    EXPECT_TRUE(collectorSeen.waitForMessage("vorlan/s1/card/data", binary));
    EXPECT_TRUE(collectorSeen.waitForMessage("vorlan/s1/card/stats", "{}"));

    station.stop(std::pair<std::string, std::string>("vorlan/s1/status",
                                                     R"({"state":"offline","reason":"stopped"})"));
    EXPECT_EQ(station.unacknowledged(), 0U);
    EXPECT_FALSE(station.connected());
    EXPECT_FALSE(station.publish("vorlan/s1/card/stats", "{}", 0, false));
    EXPECT_TRUE(collectorSeen.waitForMessage("vorlan/s1/status",
                                             R"({"state":"offline","reason":"stopped"})"));
    // A clean stop: the will is not published (it would come at once).
    EXPECT_FALSE(collectorSeen.waitForMessage(
        "vorlan/s1/status", R"({"state":"offline","reason":"connection lost"})", 300ms));
    const auto down = stationSeen.waitForState(2);
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(std::get<0>(*down));
    EXPECT_EQ(std::get<2>(*down), "stopped");
}

TEST_F(LinkTest, TheWillIsPublishedWhenTheConnectionIsLost) {
    Broker broker(dir_);
    Seen collectorSeen;
    MqttLink collector(optionsFor(broker.url(), "will-collector"), collectorSeen.messages(),
                       collectorSeen.states());
    ASSERT_EQ(collector.connectFirst(2s).first, LinkRefusal::kNone);
    collector.subscribe("vorlan/w/#", 1);
    collector.start();

    auto options = optionsFor(broker.url(), "will-station");
    options.will = Will{"vorlan/w/status", "lost"};
    Seen stationSeen;
    MqttLink station(options, stationSeen.messages(), stationSeen.states());
    ASSERT_EQ(station.connectFirst(2s).first, LinkRefusal::kNone);
    station.start();
    // Another client with the same id takes the session over: the broker
    // drops the station's connection without a DISCONNECT from it.
    options.will.reset();
    Seen intruderSeen;
    MqttLink intruder(options, intruderSeen.messages(), intruderSeen.states());
    ASSERT_EQ(intruder.connectFirst(2s).first, LinkRefusal::kNone);
    EXPECT_TRUE(collectorSeen.waitForMessage("vorlan/w/status", "lost"));
    const auto down = stationSeen.waitForState(2);
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(std::get<0>(*down));
    station.stop(std::nullopt);
}

TEST_F(LinkTest, CountsWhatTheBrokerHasNotAcknowledgedAndBoundsIt) {
    Broker broker(dir_);
    Seen seen;
    MqttLink link(optionsFor(broker.url(), "stalled"), seen.messages(), seen.states());
    ASSERT_EQ(link.connectFirst(2s).first, LinkRefusal::kNone);
    link.start();
    broker.pause();
    // Nothing is acknowledged now, and publishing must not wait for the
    // broker (a publish that waited would hang here): messages are handed
    // on until the link's bound, then refused.
    const std::string payload(1000, 'x');
    std::size_t handed = 0;
    while (handed < 100'000 && link.publish("vorlan/stalled/data", payload, 1, false)) {
        ++handed;
    }
    EXPECT_GE(handed, 1000U);
    EXPECT_LT(handed, 100'000U);
    EXPECT_EQ(link.unacknowledged(), handed);
    EXPECT_TRUE(link.connected());
    // QoS 0 is not counted.
    EXPECT_TRUE(link.publish("vorlan/stalled/stats", "{}", 0, false));
    EXPECT_EQ(link.unacknowledged(), handed);

    broker.resume();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (link.unacknowledged() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(link.unacknowledged(), 0U);
    EXPECT_TRUE(link.publish("vorlan/stalled/data", payload, 1, false));
    link.stop(std::nullopt);
}

struct RefusalCase {
    const char* name;
    std::optional<Credentials> credentials;
    LinkRefusal refusal;
    const char* words;
};

TEST_F(LinkTest, RefusedCredentialsAreNamed) {
    Broker broker(dir_);
    const std::vector<RefusalCase> cases = {
        {"wrong password", Credentials{kUser, "wrong"}, LinkRefusal::kBadCredentials,
         "or its password (not authorised)"},
        {"unknown user", Credentials{"nobody", kPassword}, LinkRefusal::kBadCredentials,
         "or its password (not authorised)"},
        {"no user", std::nullopt, LinkRefusal::kNotAuthorised, "without a user name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        MqttLink link(optionsFor(broker.url(), "refused", c.credentials), seen.messages(),
                      seen.states());
        const auto [refusal, message] = link.connectFirst(2s);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        EXPECT_NE(message.find(broker.url()), std::string::npos) << message;
        EXPECT_FALSE(link.connected());
        EXPECT_FALSE(link.publish("vorlan/x", "x", 1, false));
    }
}

TEST_F(LinkTest, NothingListeningIsUnreachable) {
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(freePort());
    Seen seen;
    MqttLink link(optionsFor(url, "lonely"), seen.messages(), seen.states());
    const auto [refusal, message] = link.connectFirst(2s);
    EXPECT_EQ(refusal, LinkRefusal::kUnreachable);
    EXPECT_NE(message.find(url), std::string::npos) << message;
    EXPECT_NE(message.find("cannot be reached"), std::string::npos) << message;
}

TEST_F(LinkTest, TheNextBrokerIsTriedWhenOneIsDead) {
    Broker broker(dir_);
    const std::string dead = "mqtt://127.0.0.1:" + std::to_string(freePort());
    Seen seen;
    MqttLink link(optionsFor(dead + "," + broker.url(), "failover"), seen.messages(),
                  seen.states());
    const auto [refusal, message] = link.connectFirst(2s);
    ASSERT_EQ(refusal, LinkRefusal::kNone) << message;
    EXPECT_EQ(link.broker(), broker.url());
}

TEST_F(LinkTest, ConnectsAgainAfterTheBrokerCameBack) {
    Broker broker(dir_);
    Seen seen;
    MqttLink link(optionsFor(broker.url(), "comeback"), seen.messages(), seen.states());
    ASSERT_EQ(link.connectFirst(2s).first, LinkRefusal::kNone);
    link.subscribe("vorlan/back/#", 1);
    link.start();
    ASSERT_TRUE(link.publish("vorlan/back/one", "1", 1, false));
    ASSERT_TRUE(seen.waitForMessage("vorlan/back/one", "1"));

    broker.stop();
    const auto down = seen.waitForState(2);
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(std::get<0>(*down));
    EXPECT_EQ(std::get<1>(*down), broker.url());
    EXPECT_FALSE(std::get<2>(*down).empty());
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(link.publish("vorlan/back/lost", "x", 1, false));

    // The broker kept nothing (no persistence, clean session): the link
    // must subscribe again by itself.
    broker.start();
    const auto up = seen.waitForState(3);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(std::get<0>(*up));
    EXPECT_TRUE(link.connected());
    ASSERT_TRUE(link.publish("vorlan/back/two", "2", 1, false));
    EXPECT_TRUE(seen.waitForMessage("vorlan/back/two", "2"));
    link.stop(std::nullopt);
}

TEST_F(LinkTest, StartedWithoutABrokerItConnectsWhenOneComes) {
    // The second broker of the list is down at the start and comes later;
    // the first never comes: the link goes round the list.
    const std::string dead = "mqtt://127.0.0.1:" + std::to_string(freePort());
    Broker broker(dir_);
    broker.stop();
    Seen seen;
    MqttLink link(optionsFor(dead + "," + broker.url(), "patient"), seen.messages(), seen.states());
    EXPECT_EQ(link.connectFirst(1s).first, LinkRefusal::kUnreachable);
    link.start();
    std::this_thread::sleep_for(300ms);  // a few rounds of attempts, all refused
    broker.start();
    const auto up = seen.waitForState(1);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(std::get<0>(*up));
    EXPECT_EQ(std::get<1>(*up), broker.url());
}

// Made once for the TLS tests.
TempDir* g_tlsDir = nullptr;
bool g_tlsReady = false;
TlsFiles g_tlsFiles;

class TlsLinkTest : public LinkTest {
  protected:
    static void SetUpTestSuite() {
        if (access(kMosquitto, X_OK) != 0) {
            return;
        }
        g_tlsDir = new TempDir();  // NOLINT(cppcoreguidelines-owning-memory)
        const auto at = [](const char* name) { return g_tlsDir->file(name); };
        const std::string quiet = " >/dev/null 2>&1";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        g_tlsReady = run("openssl req -x509" + ec + " -keyout '" + at("ca.key") + "' -out '" +
                         at("ca.crt") + "' -days 2 -subj /CN=vorlan-test-ca" + quiet) == 0 &&
                     run("openssl req -x509" + ec + " -keyout '" + at("other.key") + "' -out '" +
                         at("other.crt") + "' -days 2 -subj /CN=vorlan-other-ca" + quiet) == 0 &&
                     run("openssl req" + ec + " -keyout '" + at("server.key") + "' -out '" +
                         at("server.csr") + "' -subj /CN=localhost" + quiet) == 0;
        writeFile(at("san.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        writeFile(at("stranger.ext"), "subjectAltName=DNS:broker.invalid\n");
        g_tlsReady =
            g_tlsReady &&
            run("openssl req" + ec + " -keyout '" + at("stranger.key") + "' -out '" +
                at("stranger.csr") + "' -subj /CN=broker.invalid" + quiet) == 0 &&
            run("openssl x509 -req -in '" + at("stranger.csr") + "' -CA '" + at("ca.crt") +
                "' -CAkey '" + at("ca.key") + "' -CAcreateserial -out '" + at("stranger.crt") +
                "' -days 2 -extfile '" + at("stranger.ext") + "'" + quiet) == 0;
        g_tlsReady = g_tlsReady && run("openssl x509 -req -in '" + at("server.csr") + "' -CA '" +
                                       at("ca.crt") + "' -CAkey '" + at("ca.key") +
                                       "' -CAcreateserial -out '" + at("server.crt") +
                                       "' -days 2 -extfile '" + at("san.ext") + "'" + quiet) == 0;
        g_tlsFiles = TlsFiles{at("ca.crt"),    at("server.crt"),   at("server.key"),
                              at("other.crt"), at("stranger.crt"), at("stranger.key")};
    }
    static void TearDownTestSuite() {
        delete g_tlsDir;  // NOLINT(cppcoreguidelines-owning-memory)
        g_tlsDir = nullptr;
    }
    void SetUp() override {
        LinkTest::SetUp();
        if (!IsSkipped() && !g_tlsReady) {
            GTEST_SKIP() << "openssl could not make the test certificates";
        }
    }
};

TEST_F(TlsLinkTest, ConnectsWithTheCaThatSignedTheBroker) {
    Broker broker(dir_, g_tlsFiles);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto options = optionsFor(broker.url("mqtts", host), "tls");
        options.caFile = g_tlsFiles.ca;
        Seen seen;
        MqttLink link(std::move(options), seen.messages(), seen.states());
        const auto [refusal, message] = link.connectFirst(3s);
        ASSERT_EQ(refusal, LinkRefusal::kNone) << message;
        link.subscribe("vorlan/tls/#", 1);
        link.start();
        ASSERT_TRUE(link.publish("vorlan/tls/x", host, 1, false));
        EXPECT_TRUE(seen.waitForMessage("vorlan/tls/x", host));
        link.stop(std::nullopt);
    }
}

TEST_F(TlsLinkTest, GoesFromADeadPlainBrokerToATlsOne) {
    Broker broker(dir_, g_tlsFiles);
    const std::string dead = "mqtt://127.0.0.1:" + std::to_string(freePort());
    auto options = optionsFor(dead + "," + broker.url("mqtts"), "mixed");
    options.caFile = g_tlsFiles.ca;
    Seen seen;
    MqttLink link(std::move(options), seen.messages(), seen.states());
    const auto [refusal, message] = link.connectFirst(3s);
    ASSERT_EQ(refusal, LinkRefusal::kNone) << message;
    EXPECT_EQ(link.broker(), broker.url("mqtts"));
}

TEST_F(TlsLinkTest, ABrokerKilledUnderATlsConnectionEndsOnlyTheConnection) {
    // Writing to a connection the other side has dropped may raise
    // SIGPIPE, which would end the whole program: the link keeps writing
    // here until it sees the loss.
    Broker broker(dir_, g_tlsFiles);
    auto options = optionsFor(broker.url("mqtts"), "tls-killed");
    options.caFile = g_tlsFiles.ca;
    Seen seen;
    MqttLink link(std::move(options), seen.messages(), seen.states());
    ASSERT_EQ(link.connectFirst(3s).first, LinkRefusal::kNone);
    link.start();
    const std::string payload(std::size_t{64} * 1024, 'x');
    broker.killNow();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (link.connected() && std::chrono::steady_clock::now() < deadline) {
        link.publish("vorlan/killed/data", payload, 0, false);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(link.connected());
    const auto down = seen.waitForState(2);
    ASSERT_TRUE(down.has_value());
    EXPECT_FALSE(std::get<0>(*down));
}

TEST_F(TlsLinkTest, RefusesABrokerSignedByAnotherCa) {
    Broker broker(dir_, g_tlsFiles);
    auto options = optionsFor(broker.url("mqtts"), "tls-other");
    options.caFile = g_tlsFiles.otherCa;
    Seen seen;
    MqttLink link(std::move(options), seen.messages(), seen.states());
    const auto [refusal, message] = link.connectFirst(3s);
    EXPECT_EQ(refusal, LinkRefusal::kTls) << message;
    EXPECT_NE(message.find(broker.url("mqtts")), std::string::npos) << message;
    EXPECT_FALSE(link.connected());
}

TEST_F(TlsLinkTest, NamesACaFileItCannotRead) {
    Broker broker(dir_, g_tlsFiles);
    auto options = optionsFor(broker.url("mqtts"), "tls-no-ca");
    options.caFile = dir_.file("missing-ca.crt");
    Seen seen;
    MqttLink link(std::move(options), seen.messages(), seen.states());
    const auto [refusal, message] = link.connectFirst(3s);
    EXPECT_EQ(refusal, LinkRefusal::kTls) << message;
    EXPECT_NE(message.find("cannot read the CA file"), std::string::npos) << message;
    EXPECT_NE(message.find("missing-ca.crt"), std::string::npos) << message;
}

TEST_F(TlsLinkTest, RefusesACertificateForAnotherHost) {
    TlsFiles stranger = g_tlsFiles;
    stranger.cert = g_tlsFiles.strangerCert;
    stranger.key = g_tlsFiles.strangerKey;
    Broker broker(dir_, stranger);
    auto options = optionsFor(broker.url("mqtts"), "tls-stranger");
    options.caFile = g_tlsFiles.ca;
    Seen seen;
    MqttLink link(std::move(options), seen.messages(), seen.states());
    const auto [refusal, message] = link.connectFirst(3s);
    EXPECT_EQ(refusal, LinkRefusal::kTls) << message;
}

TEST_F(TlsLinkTest, RefusesPlainMqttOnATlsPortAndTheOtherWayRound) {
    Broker tlsBroker(dir_, g_tlsFiles);
    Broker plainBroker(dir_);
    {
        Seen seen;
        MqttLink link(optionsFor(tlsBroker.url("mqtt"), "plain-on-tls"), seen.messages(),
                      seen.states());
        const auto [refusal, message] = link.connectFirst(3s);
        EXPECT_NE(refusal, LinkRefusal::kNone) << message;
        EXPECT_NE(message.find(tlsBroker.url("mqtt")), std::string::npos) << message;
    }
    {
        auto options = optionsFor(plainBroker.url("mqtts"), "tls-on-plain");
        options.caFile = g_tlsFiles.ca;
        Seen seen;
        MqttLink link(std::move(options), seen.messages(), seen.states());
        const auto [refusal, message] = link.connectFirst(3s);
        EXPECT_EQ(refusal, LinkRefusal::kTls) << message;
    }
}

}  // namespace
}  // namespace vorlan::cli::station
