#include "panel_server.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The HTTP server library, header-only; its warnings are not ours.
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

constexpr auto kUpdateEvery = std::chrono::microseconds(1'000'000 / 30);  // 30 a second
constexpr auto kCardsEvery = std::chrono::milliseconds(500);

void forbid(httplib::Response& response, const std::string& why) {
    response.status = 403;
    response.set_header("Cache-Control", "no-store");
    response.set_content("403 forbidden: " + why + "\n", "text/plain; charset=utf-8");
}

void refuse(httplib::Response& response, const std::string& why) {
    response.status = 400;
    std::string out = "{\"error\":";
    putJsonString(out, why);
    out.push_back('}');
    response.set_content(out, "application/json");
}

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

}  // namespace

struct PanelServer::Impl {
    PanelModel& model;
    CardCommands& commands;
    PanelRecording& recording;
    ServerOptions options;
    httplib::Server server;
    unsigned port = 0;

    std::mutex tickMutex;
    std::condition_variable ticked;
    uint64_t ticks = 0;
    std::atomic<bool> stopping{false};
    std::thread ticker;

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

bool PanelServer::Impl::admitted(const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    if (!hostAllowed(host, options.listen, port)) {
        forbid(response, "the panel answers only requests for its own address");
        return false;
    }
    std::optional<std::string> token = tokenFromCookies(request.get_header_value("Cookie"));
    const bool fromAddress = request.has_param("token");
    if (fromAddress) {
        token = request.get_param_value("token");
    }
    if (!token || !tokensEqual(*token, options.token)) {
        forbid(response, "open the address the tool printed, with its token");
        return false;
    }
    if (request.method != "GET" && request.method != "HEAD" &&
        !originAllowed(request.get_header_value("Origin"), host)) {
        forbid(response, "a change may come only from the panel's own page");
        return false;
    }
    if (fromAddress && request.method == "GET" && request.path == "/") {
        // The token moves into a cookie and out of the address bar.
        response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + options.token +
                                              "; Path=/; HttpOnly; SameSite=Strict");
        response.set_redirect("/", 303);
        return false;
    }
    return true;
}

void PanelServer::Impl::serveEvents(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<PageCursor>();
    auto lastCards = std::make_shared<std::chrono::steady_clock::time_point>();
    auto seen = std::make_shared<uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream", [this, cursor, lastCards, seen](size_t, httplib::DataSink& sink) {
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
        });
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
            // Windows opens the device of such a name in every folder.
            if (cli::platform::isReservedDeviceName(name)) {
                return refuse(response,
                              "the recording needs a file name that names no Windows device (CON, "
                              "PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension)");
            }
            const std::string format =
                request.has_param("format") ? request.get_param_value("format") : "csv-wide";
            const std::string path =
                cli::platform::textFromPath(options.recordDir / cli::platform::pathFromText(name));
            if (const auto error = recording.start(path, format)) {
                return refuse(response, *error);
            }
            response.set_content(recording.json(), "application/json");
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
}

PanelServer::~PanelServer() {
    stop();
}

unsigned PanelServer::bind() {
    Impl& impl = *impl_;
    if (impl.options.port == 0) {
        const int port = impl.server.bind_to_any_port(impl.options.listen);
        impl.port = port > 0 ? static_cast<unsigned>(port) : 0;
    } else {
        impl.port =
            impl.server.bind_to_port(impl.options.listen, static_cast<int>(impl.options.port))
                ? impl.options.port
                : 0;
    }
    return impl.port;
}

void PanelServer::serve() {
    Impl& impl = *impl_;
    impl.ticker = std::thread([&impl] {
        // On a schedule, not a sleep after each tick: 30 a second, not fewer.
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
    impl.server.listen_after_bind();
}

void PanelServer::stop() {
    Impl& impl = *impl_;
    {
        const std::lock_guard lock(impl.tickMutex);
        impl.stopping = true;
    }
    impl.ticked.notify_all();
    impl.server.stop();
    if (impl.ticker.joinable()) {
        impl.ticker.join();
    }
}

}  // namespace vorlan::panel
