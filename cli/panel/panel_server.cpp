#include "panel_server.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// The HTTP server library, header-only; its warnings are not ours. poll(),
// not select(): a descriptor past 1024 must not be taken for readable.
#define CPPHTTPLIB_USE_POLL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#include <httplib.h>
#pragma GCC diagnostic pop

#include "access_rules.hpp"
#include "args.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "json_text.hpp"
#include "panel_assets.hpp"
#include "platform/files.hpp"
#include "result_messages.hpp"
#include "settings_request.hpp"

namespace vorlan::panel {

namespace {

// More than the 30 frames a second a page should draw: an update that
// comes in a frame's own moment still leaves one for the next.
constexpr auto kUpdateEvery = std::chrono::microseconds(1'000'000 / 50);  // 50 a second
constexpr auto kCardsEvery = std::chrono::milliseconds(500);

// What a connection may hold, so that slow, idle or many clients (any
// local user can connect, token or not) never keep the page from being
// answered, nor Ctrl-C from ending the panel at once:
// - a request's line, headers and body must come within kRequestTime of its
//   first byte, with no pause longer than kReadPause;
// - a connection (new or kept alive) that sends nothing for kIdleTime is
//   closed;
// - a send that the client does not take for kWritePause ends the
//   connection;
// - at most kMostConnections are kept: beyond that each new one closes the
//   oldest that has not shown the token yet (so the page always finds
//   room), or is refused when all have;
// - at most kMostEventStreams event streams (tabs) at once, so that they
//   always leave room for the page's requests;
// - each connection has a worker of its own while it lasts: an event
//   stream or a slow client keeps nothing else waiting.
constexpr auto kRequestTime = std::chrono::seconds(2);
constexpr time_t kReadPauseSeconds = 1;
constexpr auto kIdleTime = std::chrono::seconds(2);
constexpr time_t kWritePauseSeconds = 2;
constexpr std::size_t kMostConnections = 128;
constexpr unsigned kMostEventStreams = 32;
// Connections that have been closed to make room may still be ending.
constexpr std::size_t kMostWorkers = kMostConnections + 32;

// The refusal must not be stored: the same address may well be admitted a moment later, once the
// browser has its cookie.
void forbid(httplib::Response& response, const std::string& why) {
    response.status = 403;
    response.set_header("Cache-Control", "no-store");
    response.set_content("403 forbidden: " + why + "\n", "text/plain; charset=utf-8");
}

// The reason can hold text made from the request's own input, so it goes through putJsonString()
// and cannot break the JSON.
void refuse(httplib::Response& response, const std::string& why) {
    response.status = 400;
    std::string out = "{\"error\":";
    putJsonString(out, why);
    out.push_back('}');
    response.set_content(out, "application/json");
}

// Gives nothing for a missing parameter and for a malformed one alike, so callers cannot tell the
// two apart. The whole text has to be the number: "12" gives 12, while "12x", "-1", " 5" and a
// number too large for 64 bits give nothing.
std::optional<uint64_t> numberParam(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) {
        return std::nullopt;
    }
    const std::string text = request.get_param_value(name);
    uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The open connections, for closing them: the oldest unadmitted one when
// too many are open, every one when the panel stops.
class Connections {
  public:
    // A new connection; false when it is not to be served (the panel
    // stops, or every kept connection has shown the token).
    bool enter(socket_t sock, std::string address, int port) {
        const std::lock_guard lock(mutex_);
        if (closing_) {
            return false;
        }
        if (open_.size() >= kMostConnections) {
            const auto oldest = std::find_if(open_.begin(), open_.end(), [](const Entry& entry) {
                return !entry.admitted && !entry.evicted;
            });
            if (oldest == open_.end()) {
                return false;
            }
            // Its thread wakes, finds the connection closed and leaves.
            oldest->evicted = true;
            httplib::detail::shutdown_socket(oldest->sock);
        }
        open_.push_back({sock, std::move(address), port, false, false});
        return true;
    }

    // Before the socket is closed, so that nothing shuts a reused one.
    void leave(socket_t sock) {
        const std::lock_guard lock(mutex_);
        open_.remove_if([sock](const Entry& entry) { return entry.sock == sock; });
    }

    // The connection from address:port showed the token.
    void admit(const std::string& address, int port) {
        const std::lock_guard lock(mutex_);
        for (Entry& entry : open_) {
            if (entry.port == port && entry.address == address) {
                entry.admitted = true;
            }
        }
    }

    void closeAll() {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        for (const Entry& entry : open_) {
            httplib::detail::shutdown_socket(entry.sock);
        }
    }

    [[nodiscard]] std::size_t count() {
        const std::lock_guard lock(mutex_);
        return open_.size();
    }

  private:
    struct Entry {
        socket_t sock;
        std::string address;
        int port;
        bool admitted;
        bool evicted;
    };
    std::mutex mutex_;
    std::list<Entry> open_;
    bool closing_ = false;
};

// A connection's stream whose reads end at the request's deadline.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(socket_t sock, std::chrono::steady_clock::time_point deadline)
        : inner_(sock, kReadPauseSeconds, 0, kWritePauseSeconds, 0), deadline_(deadline) {}

    [[nodiscard]] bool is_readable() const override { return inner_.is_readable(); }
    [[nodiscard]] bool is_writable() const override { return inner_.is_writable(); }
    ssize_t read(char* ptr, size_t size) override {
        if (std::chrono::steady_clock::now() >= deadline_) {
            return -1;
        }
        return inner_.read(ptr, size);
    }
    ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_local_ip_and_port(ip, port);
    }
    [[nodiscard]] socket_t socket() const override { return inner_.socket(); }

  private:
    httplib::detail::SocketStream inner_;
    std::chrono::steady_clock::time_point deadline_;
};

// Workers enough for every connection the panel keeps: a new connection
// finds one idle or gets a new one (up to kMostWorkers), so that none waits
// behind slow or idle clients. Workers are kept for later connections
// rather than started for each one; shutdown() waits for all.
class WorkerPool : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (jobs_.size() > idle_ && workers_.size() < kMostWorkers) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No more threads to be had: the job waits for a worker.
            }
        }
        wake_.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard lock(mutex_);
            shuttingDown_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            wake_.wait(lock, [this] { return shuttingDown_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) {
                return;  // shutting down, nothing left
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;  // only enqueue() adds, only shutdown() joins
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

// httplib's server with the connection rules above: each connection is
// served here instead of in httplib's own loop, which waits for a request
// as long as its client keeps sending something.
class BoundedServer : public httplib::Server {
  public:
    BoundedServer() {
        new_task_queue = [] { return new WorkerPool; };
    }

    Connections& connections() { return connections_; }

    // Stops accepting (also when serving has not begun): the accepting
    // loop ends, or never starts.
    void closeListening() {
        const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET) {
            httplib::detail::shutdown_socket(sock);
            httplib::detail::close_socket(sock);
        }
    }

  private:
    bool process_and_close_socket(socket_t sock) override {
        std::string address;
        int port = 0;
        httplib::detail::get_remote_ip_and_port(sock, address, port);
        bool served = false;
        // Each update of an event stream goes out at once: a chunk is
        // written in pieces (its size, its data, its end), and with
        // Nagle's rule the later pieces wait for the client's delayed
        // acknowledgement, so updates came in pairs and shared a frame.
        int noDelay = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof(noDelay));
        if (connections_.enter(sock, address, port)) {
            served = serveConnection(sock);
            connections_.leave(sock);
        } else {
            constexpr std::string_view kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                "Content-Length: 0\r\n\r\n";
            httplib::detail::send_socket(sock, kBusy.data(), kBusy.size(), 0);
        }
        httplib::detail::shutdown_socket(sock);
        httplib::detail::close_socket(sock);
        return served;
    }

    bool serveConnection(socket_t sock) {
        bool served = false;
        for (std::size_t left = keep_alive_max_count_;
             left > 0 && svr_sock_ != INVALID_SOCKET && readableWithin(sock, kIdleTime); --left) {
            DeadlineStream stream(sock, std::chrono::steady_clock::now() + kRequestTime);
            bool closed = false;
            served = process_request(stream, left == 1, closed, nullptr);
            if (!served || closed) {
                break;
            }
        }
        return served;
    }

    static bool readableWithin(socket_t sock, std::chrono::milliseconds time) {
        const auto millis = time.count();
        return httplib::detail::select_read(sock, static_cast<time_t>(millis / 1000),
                                            static_cast<time_t>(millis % 1000 * 1000)) > 0;
    }

    Connections connections_;
};

}  // namespace

struct PanelServer::Impl {
    PanelModel& model;
    CardCommands& commands;
    PanelRecording& recording;
    ServerOptions options;
    BoundedServer server;
    unsigned port = 0;
    std::atomic<unsigned> eventStreams{0};

    std::mutex tickMutex;
    std::condition_variable ticked;
    uint64_t ticks = 0;
    std::atomic<bool> stopping{false};
    bool portInUse = false;

    Impl(PanelModel& m, CardCommands& c, PanelRecording& r, ServerOptions o)
        : model(m), commands(c), recording(r), options(std::move(o)) {}

    bool admitted(const httplib::Request& request, httplib::Response& response);
    // The card the request names, or none after refusing it (400).
    std::optional<std::size_t> cardOf(const httplib::Request& request,
                                      httplib::Response& response) const;
    void routes();
    void serveEvents(httplib::Response& response);
    void cardCommand(const httplib::Request& request, httplib::Response& response, cli::Call call);
};

namespace {

bool isPageAsset(const std::string& path) {
    const std::span<const Asset> assets = panelAssets();
    return std::any_of(assets.begin(), assets.end(),
                       [&](const Asset& asset) { return asset.path == path; });
}

}  // namespace

bool PanelServer::Impl::admitted(const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    if (!hostAllowed(host, options.listen, port)) {
        forbid(response, "the panel answers only requests for its own address");
        return false;
    }
    // The page and its scripts are the same bytes for everyone (they are in
    // the tool's file); what they show comes from the routes below, which
    // need the token.
    if ((request.method == "GET" || request.method == "HEAD") && isPageAsset(request.path)) {
        return true;
    }
    std::optional<std::string> token;
    if (request.has_header(kTokenHeader)) {
        token = request.get_header_value(kTokenHeader);
    } else if (request.has_param("token")) {
        token = request.get_param_value("token");
    }
    if (!token || !tokensEqual(*token, options.token)) {
        forbid(response, "open the address the tool printed, with its token");
        return false;
    }
    server.connections().admit(request.remote_addr, request.remote_port);
    if (request.method != "GET" && request.method != "HEAD" &&
        !originAllowed(request.get_header_value("Origin"), host)) {
        forbid(response, "a change may come only from the panel's own page");
        return false;
    }
    return true;
}

void PanelServer::Impl::serveEvents(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    if (eventStreams.fetch_add(1) >= kMostEventStreams) {
        eventStreams.fetch_sub(1);
        response.status = 503;
        response.set_content("503: the panel is open in " + std::to_string(kMostEventStreams) +
                                 " pages already; close one\n",
                             "text/plain; charset=utf-8");
        return;
    }
    auto cursor = std::make_shared<PageCursor>();
    auto lastCards = std::make_shared<std::chrono::steady_clock::time_point>();
    auto seen = std::make_shared<uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor, lastCards, seen](size_t, httplib::DataSink& sink) {
            {
                std::unique_lock lock(tickMutex);
                ticked.wait_for(lock, std::chrono::seconds(1),
                                [&] { return stopping || ticks != *seen; });
                *seen = ticks;
            }
            if (stopping) {
                sink.done();
                return false;
            }
            // A page that reads slowly misses updates: each one carries
            // everything it has not had yet.
            std::string message;
            const auto now = std::chrono::steady_clock::now();
            if (now - *lastCards >= kCardsEvery) {
                *lastCards = now;
                message = "event: cards\ndata: " + model.cardsJson(recording.json()) + "\n\n";
            }
            message += "event: update\ndata: " + model.update(*cursor) + "\n\n";
            return sink.write(message.data(), message.size());
        },
        [this](bool) { eventStreams.fetch_sub(1); });
}

std::optional<std::size_t> PanelServer::Impl::cardOf(const httplib::Request& request,
                                                     httplib::Response& response) const {
    // A card is named by its identity, never by its slot: slots change
    // with a replug, identities do not.
    const auto card =
        request.has_param("card") ? model.cardNamed(request.get_param_value("card")) : std::nullopt;
    if (!card) {
        refuse(response, "no such card: '" + request.get_param_value("card") +
                             "'; name a card by its identity, as the card table shows it");
    }
    return card;
}

void PanelServer::Impl::cardCommand(const httplib::Request& request, httplib::Response& response,
                                    cli::Call call) {
    const auto card = cardOf(request, response);
    if (!card) {
        return;
    }
    std::vector<uint8_t> bytes;
    unsigned code = 0;
    try {
        if (call == cli::Call::kParam) {
            // As `vorlan param` reads its CODE: decimal, or hex after 0x.
            const std::string text = request.get_param_value("code");
            const auto parsed = cli::parseNumber(text, 0, 255);
            if (!parsed) {
                refuse(response,
                       "the code must be a number from 0 to 255 (or 0x00 to 0xff), not '" + text +
                           "'");
                return;
            }
            code = static_cast<unsigned>(*parsed);
            bytes =
                cli::parseHexBytesOfLength(request.get_param_value("data"), VORLAN_PARAM_DATA_SIZE,
                                           "the parameter data", "view");
        } else if (call == cli::Call::kRawWrite) {
            bytes = cli::parseHexBytesOfLength(request.get_param_value("data"),
                                               VORLAN_RAW_DATA_SIZE, "the raw report", "view");
        }
    } catch (const cli::CliError& error) {
        refuse(response, error.what());
        return;
    }
    std::array<int32_t, VORLAN_RAW_VALUES_SIZE> values{};
    const CardCommands::Outcome outcome =
        commands.run(*card, [&](const cli::LibraryTable& library, uint16_t at) {
            switch (call) {
                case cli::Call::kParam:
                    return library.setZunParam(at, static_cast<uint8_t>(code), bytes.data());
                case cli::Call::kRawWrite:
                    return library.setZunOnce(at, bytes.data());
                default:
                    return library.getZunOnce(at, values.data());
            }
        });
    if (!outcome.result) {
        response.status = 409;
        std::string out = R"({"success":false,"error":)";
        putJsonString(out, "card " + model.identityOf(*card) +
                               " is not among the cards now (unplugged, or it cannot be "
                               "found): nothing was sent");
        out.push_back('}');
        response.set_content(out, "application/json");
        return;
    }
    const int32_t result = *outcome.result;
    const unsigned slot = outcome.slot;
    const cli::CommandOutcome said =
        cli::commandOutcome(call, result, {slot, 0, code, false}, values);
    std::string out = "{\"result\":";
    putJsonInteger(out, result);
    out.append(",\"success\":");
    out.append(said.success ? "true" : "false");
    out.append(",\"meaning\":");
    putJsonString(out, said.meaning);
    if (!said.warning.empty()) {
        out.append(",\"warning\":");
        putJsonString(out, said.warning);
    }
    if (!said.note.empty()) {
        out.append(",\"note\":");
        putJsonString(out, said.note);
    }
    if (call == cli::Call::kRawRead) {
        out.append(",\"values\":");
        putJsonIntegers(out, values);
    }
    out.push_back('}');
    response.set_content(out, "application/json");
}

std::optional<std::string> markerTextRefused(const std::string& text) {
    if (text.find_first_not_of(" \t") == std::string::npos) {
        return "a marker needs a text";
    }
    if (text.size() > kMarkerTextMost) {
        return "a marker's text takes at most " + std::to_string(kMarkerTextMost) + " bytes, not " +
               std::to_string(text.size());
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            return std::string("a marker's text is one line, without control characters");
        }
    }
    return std::nullopt;
}

void PanelServer::Impl::routes() {
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return admitted(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                               : httplib::Server::HandlerResponse::Handled;
        });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; "
                            "frame-ancestors 'none'");
    });
    for (const Asset& asset : panelAssets()) {
        server.Get(std::string(asset.path),
                   [&asset](const httplib::Request&, httplib::Response& response) {
                       response.set_header("Cache-Control", "no-cache");
                       response.set_content(asset.data, asset.size, std::string(asset.type));
                   });
    }
    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        serveEvents(response);
    });
    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(model.cardsJson(recording.json()), "application/json");
    });
    server.Get("/api/sample", [this](const httplib::Request& request, httplib::Response& response) {
        const auto card = cardOf(request, response);
        if (!card) {
            return;
        }
        const auto channel = numberParam(request, "channel");
        const auto sample = numberParam(request, "sample");
        const auto json = channel && sample
                              ? model.sampleJson(*card, static_cast<unsigned>(*channel), *sample)
                              : std::nullopt;
        if (!json) {
            response.status = 404;
            response.set_content(R"({"error":"no such sample kept"})", "application/json");
            return;
        }
        response.set_content(*json, "application/json");
    });
    server.Get("/api/spectrum",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const auto card = cardOf(request, response);
                   if (!card) {
                       return;
                   }
                   const auto channel = numberParam(request, "channel");
                   const auto function = parseWindowFunction(request.get_param_value("window"));
                   const auto json =
                       channel && function
                           ? model.spectrumJson(*card, static_cast<unsigned>(*channel), *function)
                           : std::nullopt;
                   if (!json) {
                       refuse(response, "give channel and window");
                       return;
                   }
                   response.set_content(*json, "application/json");
               });
    server.Get("/api/window.csv", [this](const httplib::Request& request,
                                         httplib::Response& response) {
        const auto card = cardOf(request, response);
        if (!card) {
            return;
        }
        // from and to: the samples a page has on screen.
        std::optional<SampleSpan> span;
        if (request.has_param("from") || request.has_param("to")) {
            const auto from = numberParam(request, "from");
            const auto to = numberParam(request, "to");
            if (!from || !to || *to <= *from) {
                return refuse(response, "from and to: sample numbers, from below to");
            }
            span = SampleSpan{*from, *to};
        }
        const auto csv = model.windowCsv(*card, span);
        if (!csv) {
            refuse(response, span
                                 ? "those samples are no longer all kept (the panel keeps the "
                                   "last minute or so of each card)"
                                 : "no window of card " + request.get_param_value("card") + " yet");
            return;
        }
        response.set_header("Content-Disposition", "attachment; filename=\"vorlan-window.csv\"");
        response.set_content(*csv, "text/csv");
    });
    server.Post("/api/settings",
                [this](const httplib::Request& request, httplib::Response& response) {
                    ScopeSettings settings = model.settings();
                    const auto wrong = applySettings(
                        [&request](const char* name) -> std::optional<std::string> {
                            if (!request.has_param(name)) {
                                return std::nullopt;
                            }
                            return request.get_param_value(name);
                        },
                        settings);
                    if (wrong) {
                        return refuse(response, *wrong);
                    }
                    model.configure(settings);
                    response.set_content(model.cardsJson(recording.json()), "application/json");
                });
    server.Post("/api/arm", [this](const httplib::Request&, httplib::Response& response) {
        model.arm();
        response.set_content("{}", "application/json");
    });
    server.Post("/api/sensor",
                [this](const httplib::Request& request, httplib::Response& response) {
                    commands.readSensor(request.get_param_value("on") != "0");
                    response.set_content("{}", "application/json");
                });
    server.Post("/api/param", [this](const httplib::Request& request, httplib::Response& response) {
        cardCommand(request, response, cli::Call::kParam);
    });
    server.Post("/api/raw-write",
                [this](const httplib::Request& request, httplib::Response& response) {
                    cardCommand(request, response, cli::Call::kRawWrite);
                });
    server.Post("/api/raw-read",
                [this](const httplib::Request& request, httplib::Response& response) {
                    cardCommand(request, response, cli::Call::kRawRead);
                });
    server.Post(
        "/api/record/start", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.get_param_value("name");
            if (const auto refused = recordingNameRefused(name)) {
                return refuse(response, "the recording needs " + *refused);
            }
            const std::string format =
                request.has_param("format") ? request.get_param_value("format") : "csv-wide";
            if (const auto error = recording.start(name, format)) {
                return refuse(response, *error);
            }
            response.set_content(recording.json(), "application/json");
        });
    server.Post("/api/marker",
                [this](const httplib::Request& request, httplib::Response& response) {
                    const std::string text = request.get_param_value("text");
                    if (const auto refused = markerTextRefused(text)) {
                        return refuse(response, *refused);
                    }
                    if (!options.mark) {
                        return refuse(response, "this panel takes no markers");
                    }
                    options.mark(text);
                    std::string out = R"({"text":)";
                    putJsonString(out, text);
                    out.push_back('}');
                    response.set_content(out, "application/json");
                });
    server.Post("/api/record/stop", [this](const httplib::Request&, httplib::Response& response) {
        recording.stop();
        response.set_content("{}", "application/json");
    });
}

PanelServer::PanelServer(PanelModel& model, CardCommands& commands, PanelRecording& recording,
                         ServerOptions options)
    : impl_(std::make_unique<Impl>(model, commands, recording, std::move(options))) {
    impl_->routes();
    // httplib's own timeouts, for what it reads and writes itself (the
    // connection rules above are the panel's).
    impl_->server.set_read_timeout(kReadPauseSeconds, 0);
    impl_->server.set_write_timeout(kWritePauseSeconds, 0);
    impl_->server.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kIdleTime).count());
}

PanelServer::~PanelServer() {
    stop();
}

unsigned PanelServer::bind() {
    Impl& impl = *impl_;
    // httplib's default adds SO_REUSEPORT, with which a second server on
    // the port is let in and the kernel splits the connections between
    // the two. SO_REUSEADDR alone only lets a port whose last connections
    // are still closing be bound again; on Windows it would let another
    // program take the port, where SO_EXCLUSIVEADDRUSE keeps it.
    impl.server.set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                   sizeof(yes));
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
    });
#ifdef _WIN32
    WSASetLastError(0);
#else
    errno = 0;
#endif
    if (impl.options.port == 0) {
        const int port = impl.server.bind_to_any_port(impl.options.listen);
        impl.port = port > 0 ? static_cast<unsigned>(port) : 0;
    } else {
        impl.port =
            impl.server.bind_to_port(impl.options.listen, static_cast<int>(impl.options.port))
                ? impl.options.port
                : 0;
    }
    if (impl.port == 0) {
        // The failed bind's error: closing its socket does not change it.
#ifdef _WIN32
        impl.portInUse = WSAGetLastError() == WSAEADDRINUSE;
#else
        impl.portInUse = errno == EADDRINUSE;
#endif
    }
    return impl.port;
}

bool PanelServer::portInUse() const {
    return impl_->portInUse;
}

void PanelServer::serve() {
    Impl& impl = *impl_;
    std::thread ticker([&impl] {
        // On a schedule, not a sleep after each tick: 50 a second, not fewer.
        auto next = std::chrono::steady_clock::now();
        while (!impl.stopping) {
            next += kUpdateEvery;
            std::this_thread::sleep_until(next);
            impl.model.tick();
            {
                const std::lock_guard lock(impl.tickMutex);
                ++impl.ticks;
            }
            impl.ticked.notify_all();
        }
    });
    // Returns once stop() closed the listening socket and every
    // connection's thread has ended.
    impl.server.listen_after_bind();
    ticker.join();
}

void PanelServer::stop() {
    Impl& impl = *impl_;
    {
        const std::lock_guard lock(impl.tickMutex);
        impl.stopping = true;
    }
    impl.ticked.notify_all();
    impl.server.closeListening();
    // Whatever the clients do: each connection's thread wakes and ends.
    impl.server.connections().closeAll();
}

}  // namespace vorlan::panel
