// vorlan collect: many stations' cards gathered from the broker into HDF5.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "broker_url.hpp"
#include "collector.hpp"
#include "command.hpp"
#include "credentials.hpp"
#include "errors.hpp"
#include "json_value.hpp"
#include "mqtt_link.hpp"
#include "output.hpp"
#include "steady_clock.hpp"
#include "stop_signals.hpp"
#include "topics.hpp"
#include "utc_text.hpp"

namespace vorlan::cli {

namespace {

// Also the pause of the main loop, so a stop request or a due table can wait this long to be
// noticed.
constexpr auto kFlushEvery = std::chrono::milliseconds(250);
constexpr auto kTableEvery = std::chrono::milliseconds(1000);
constexpr auto kFirstConnectWait = std::chrono::milliseconds(5000);
// --list: how long it listens for the stations' retained messages.
constexpr auto kListenForList = std::chrono::milliseconds(1500);

const std::array kCollectOptions = {
    Option{"broker", 'b', "URL[,URL...]",
           "mqtt://HOST:PORT or mqtts://HOST:PORT; several: the nodes of one cluster"},
    Option{"out", 'o', "DIR", "where the stations' files go", {}, true},
    Option{"station", 'N', "NAME", "collect this station; once per station (default: all)"},
    Option{"client-id", '\0', "ID",
           "the session's name at the broker (default vorlan-collect-HOSTNAME)"},
    Option{"list", 'l', "", "print the stations the broker knows, and end"},
    Option{"credentials", '\0', "FILE", "the broker's user name and password", {}, true},
    Option{"ca-file", '\0', "FILE", "the CA of an mqtts broker's certificate", {}, true},
};

// The host name in a form fit for a client id: each byte that is not a plain letter, digit, '-' or
// '_' becomes '-', so "lab.pi" gives "lab-pi". A failed call or an empty name gives "host", so the
// result is never empty.
std::string hostName() {
    std::array<char, 256> name{};
    // One byte less than the buffer, which starts as zeros, so a name that fills it still ends in
    // a zero.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "host";
    }
    std::string text(name.data());
    // A client id of plain letters: what every broker takes.
    for (char& c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) {
            c = '-';
        }
    }
    return text.empty() ? "host" : text;
}

// The state words of a status payload, "" when it has none.
std::string statusState(std::string_view payload) {
    // Text that is not JSON, a value that is not an object and a state that is missing or no
    // string all end in the same "", so one station's odd payload does not end the listing.
    try {
        const JsonValue value = parseJson(payload);
        if (const JsonObject* object = value.object()) {
            const auto state = object->find("state");
            if (state != object->end() && state->second.isString()) {
                return std::get<std::string>(state->second.value);
            }
        }
    } catch (const JsonError&) {
    }
    return "";
}

// A last-seen time of 0 stands for no time at all and shows as "-". Otherwise the age is in
// seconds with one decimal: 1'500'000 microseconds give "1.5 s ago". A wall clock set back in
// between would make the age negative, so it is held at 0.0.
std::string ageText(int64_t lastSeenUtc, int64_t nowUtc) {
    if (lastSeenUtc == 0) {
        return "-";
    }
    const double seconds = static_cast<double>(nowUtc - lastSeenUtc) / 1e6;
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << std::max(0.0, seconds) << " s ago";
    return text.str();
}

// The whole table is built in memory and written in one go, so the screen is not left half drawn
// between rows. setw holds for one field only and is therefore repeated, while left, right and
// fixed stay until changed. A name longer than its column is not cut; it pushes the rest of its
// row to the right.
void showTable(const std::vector<station::CollectedCard>& cards, bool terminal, int64_t nowUtc) {
    std::ostringstream out;
    if (terminal) {
        out << "\x1b[H\x1b[2J";  // from the top of a clear screen
    }
    out << std::left << std::setw(20) << "STATION" << std::setw(24) << "CARD" << std::setw(11)
        << "STATE" << std::right << std::setw(10) << "RATE/s" << std::setw(10) << "BLOCKS"
        << std::setw(9) << "MISSING"
        << "  LAST SEEN\n";
    for (const station::CollectedCard& card : cards) {
        out << std::left << std::setw(20) << card.station << std::setw(24) << card.card
            << std::setw(11) << card.state << std::right << std::setw(10) << std::fixed
            << std::setprecision(0) << card.reportsPerSecond << std::setw(10) << card.blocks
            << std::setw(9) << card.missingBlocks << "  " << ageText(card.lastSeenUtcMicros, nowUtc)
            << "\n";
    }
    std::cout << out.str();
    std::cout.flush();
}

// What listing and collecting share of the connection settings. The client id and the kind of
// session are left for the caller to set, as the two need opposite sessions. The broker list is
// parsed before the credentials are read, so a mistake in the URL is reported first.
station::LinkOptions linkOptions(const ParsedArgs& args, const std::string& hint) {
    const auto brokerList = args.value("broker");
    if (!brokerList) {
        throw UsageError("give the broker with --broker mqtt://HOST:PORT" + hint, "collect");
    }
    station::LinkOptions options;
    options.brokers = station::parseBrokerUrls(*brokerList);
    options.credentials = station::readCredentials(args.value("credentials"));
    options.caFile = args.value("ca-file").value_or("");
    return options;
}

// Sorts the outcome of the first connection: none returns quietly, a broker that cannot be reached
// gives a warning at most, and any other refusal ends the command. The caller goes on to start the
// link after the warning, so a collector may be started before its broker is up.
void refuseRefusal(station::LinkRefusal refusal, const std::string& message, bool quiet) {
    if (refusal == station::LinkRefusal::kNone) {
        return;
    }
    if (refusal != station::LinkRefusal::kUnreachable) {
        throw CliError(kExitBroker, message);
    }
    if (!quiet) {
        std::cerr << "vorlan: warning: " << message << "; connecting again\n";
    }
}

// Connects, subscribes, listens for a fixed time and prints what arrived. The broker sends
// retained messages as soon as a subscription is made, so a short wait serves; a station whose
// messages take longer is absent from the list.
int listStations(const ParsedArgs& args, const std::string& hint) {
    station::LinkOptions options = linkOptions(args, hint);
    // A session of its own that the broker forgets at once.
    options.clientId = "vorlan-list-" + hostName() + "-" + std::to_string(getpid());
    options.cleanSession = true;
    // Guards the two maps, which the message handler fills while this function sleeps.
    std::mutex mutex;
    std::map<std::string, std::string> stations;
    std::map<std::string, unsigned> cards;
    station::MqttLink link(
        options,
        [&](const std::string& topic, std::string_view payload) {
            const auto parsed = station::parseTopic(topic);
            if (!parsed) {
                return;
            }
            const std::lock_guard lock(mutex);
            if (parsed->kind == station::ParsedTopic::Kind::kStatus) {
                stations[parsed->station] = statusState(payload);
            } else if (parsed->kind == station::ParsedTopic::Kind::kCard &&
                       parsed->what == station::CardTopic::kMeta && !payload.empty()) {
                // An empty retained payload is how MQTT clears a topic, so it stands for no card
                // and is left out.
                ++cards[parsed->station];
                // Adds the station without touching a state already received, so status and meta
                // may come in either order. A station known by its cards alone keeps "" and prints
                // as "unknown".
                stations.try_emplace(parsed->station, "");
            }
        },
        [](bool, const std::string&, const std::string&) {});
    // An unreachable broker is an error here too, unlike in runCollect: a listing has nothing to
    // wait for.
    const auto [refusal, message] = link.connectFirst(kFirstConnectWait);
    if (refusal != station::LinkRefusal::kNone) {
        throw CliError(kExitBroker, message);
    }
    // A '+' matches exactly one level of a topic, so the first pattern takes one status per
    // station and the second the meta of each card under it.
    link.subscribe(std::string(station::kTopicRoot) + "/+/status", 1);
    link.subscribe(std::string(station::kTopicRoot) + "/+/+/meta", 1);
    link.start();
    std::this_thread::sleep_for(kListenForList);
    link.stop(std::nullopt);
    const std::lock_guard lock(mutex);
    for (const auto& [name, state] : stations) {
        // Looked up with count first, since at would throw for a station that has a status but no
        // card.
        const unsigned count = cards.count(name) != 0 ? cards.at(name) : 0;
        std::cout << name << ": " << (state.empty() ? "unknown" : state) << ", " << count
                  << (count == 1 ? " card" : " cards") << "\n";
    }
    return kExitSuccess;
}

// Checks the options, connects, then flushes and draws until a stop request, and finally closes
// the files. Messages reach the collector through the link's handler while this loop runs, so both
// take the same mutex. The handlers hold references to the mutex, the collector and the signals;
// these are declared before the link so that they outlive it.
int runCollect(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    const std::string hint = "; see 'vorlan collect --help'";
    if (!args.positionals().empty()) {
        throw UsageError("collect takes no arguments, only options" + hint, "collect");
    }
    // Comes before the check of --out, so a listing needs no folder.
    if (args.has("list")) {
        return listStations(args, hint);
    }
    const auto out = args.value("out");
    if (!out) {
        throw UsageError("give the folder for the files with --out DIR" + hint, "collect");
    }
    // With the error code, a path that cannot be resolved becomes a usage error and not an
    // exception from the library. The folder is made absolute here, so a later change of the
    // working directory would not move the files.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(*out, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        throw UsageError("--out must be a folder that exists" + hint, "collect");
    }
    // Each name becomes a level of the topic patterns below, where a '+', '#' or '/' would change
    // what is subscribed to.
    std::vector<std::string> wanted = args.values("station");
    for (const std::string& name : wanted) {
        if (!station::validStationName(name)) {
            std::string message = "'";
            message += name;
            message += "' is no station name (A-Z a-z 0-9 _ -)";
            throw UsageError(message + hint, "collect");
        }
    }
    station::LinkOptions options = linkOptions(args, hint);
    // The default holds no process id, so the next run on the same machine finds its session
    // again. For the same reason two collectors on one machine need different ids, or each would
    // push the other off the broker.
    options.clientId = args.value("client-id").value_or("vorlan-collect-" + hostName());
    // A session the broker keeps while the collector is away: what the
    // stations publish meanwhile waits for it.
    options.cleanSession = false;

    Output console("-");
    // Made before the link, as StopSignals has to exist before any other thread starts.
    StopSignals signals(console);
    std::mutex mutex;  // guards collector
    station::Collector collector(folder, wanted);
    station::MqttLink link(
        options,
        [&mutex, &collector](const std::string& topic, std::string_view payload) {
            // Held for the whole message, so a flush or a copy of the table never sees the
            // collector halfway through one.
            const std::lock_guard lock(mutex);
            collector.message(topic, payload, utcMicrosNow());
        },
        [&context, &signals](bool up, const std::string& broker, const std::string& why) {
            // A stop of its own is no news.
            if (!context.quiet && (up || !signals.requested())) {
                std::cerr << "vorlan: " << (up ? "connected to " : "lost the broker ") << broker
                          << (up || why.empty() ? "" : ": " + why) << "\n";
            }
        });
    const auto [refusal, message] = link.connectFirst(kFirstConnectWait);
    refuseRefusal(refusal, message, context.quiet);
    // Without --station a single '+' takes the place of the name and matches every station.
    const std::vector<std::string> patterns =
        wanted.empty() ? std::vector<std::string>{"+"} : wanted;
    for (const std::string& name : patterns) {
        const std::string prefix = std::string(station::kTopicRoot) + "/" + name;
        link.subscribe(prefix + "/status", 1);
        link.subscribe(prefix + "/+/meta", 1);
        link.subscribe(prefix + "/+/events", 1);
        link.subscribe(prefix + "/+/data", 1);
        // Figures go at QoS 0, where a lost message is not sent again. The other topics use QoS 1,
        // at least once, so a message may arrive twice and the collector has to cope with that.
        link.subscribe(prefix + "/+/stats", 0);
    }
    link.start();
    // Escape sequences go to a terminal only; with the output redirected or --quiet, no table is
    // drawn.
    const bool terminal = isatty(STDOUT_FILENO) == 1 && !context.quiet;
    auto nextTable = std::chrono::steady_clock::now();
    while (!signals.requested()) {
        std::this_thread::sleep_for(kFlushEvery);
        std::vector<station::CollectedCard> table;
        {
            // The table is copied under the lock and printed after its release, so a slow terminal
            // does not hold up incoming messages.
            const std::lock_guard lock(mutex);
            collector.flush();
            if (terminal && std::chrono::steady_clock::now() >= nextTable) {
                table = collector.table();
            }
        }
        if (terminal && std::chrono::steady_clock::now() >= nextTable) {
            // Steps from the planned time, not from now, so the pauses of the loop do not add up
            // to a drift.
            nextTable += kTableEvery;
            showTable(table, true, utcMicrosNow());
        }
    }
    // Stopped before the mutex is taken: a handler still at work needs that mutex, and a stop that
    // waits for the handler would never return if this thread held it.
    link.stop(std::nullopt);
    const std::lock_guard lock(mutex);
    // Finished before the summary is read, so that the counts printed below are those of the
    // completed files.
    collector.finish();
    if (!context.quiet) {
        std::vector<station::CollectedCard> table = collector.table();
        std::cerr << "vorlan: collected " << table.size()
                  << (table.size() == 1 ? " card" : " cards") << " into " << folder.string()
                  << "; a block's return to the collector: " << collector.latencyText() << "\n";
        for (const station::CollectedCard& card : table) {
            std::cerr << "vorlan: " << card.station << "/" << card.card << ": " << card.blocks
                      << " blocks, " << card.missingBlocks << " missing, " << card.file << "\n";
        }
    }
    // The loop ends on a stop request and in no other way, so a normal end also reports an
    // interruption.
    return kExitInterrupted;
}

}  // namespace

// The usage line and the help text name the options by hand, so a change to kCollectOptions has to
// be repeated here. The 5 s for late blocks, the file layout and the default client id are also
// stated as plain text and do not follow the code.
const Command kCollectCommand{
    "collect",
    "gather stations' cards from an MQTT broker into HDF5",
    "vorlan collect --broker URL[,URL...] --out DIR [--station NAME]... [--client-id ID] "
    "[--credentials FILE] [--ca-file FILE] | --list",
    "Subscribes to the stations (every one, or those of --station) that\n"
    "'vorlan station --data' publishes, and writes each station's cards to HDF5\n"
    "in the layout of a station's own files: DIR/STATION/CARD-<run start>.h5, a\n"
    "file for each card and run of its station. Each block is written once at\n"
    "its number, whatever the broker delivers twice; a block that comes late,\n"
    "out of order, is waited for 5 s; blocks that never came are a gap of\n"
    "cause not-received, exactly where the block numbers skip.\n\n"
    "The collector's session is persistent (a stable client id, QoS 1): a broker\n"
    "that keeps sessions (mosquitto; a NATS cluster on any of its nodes) keeps\n"
    "what the stations publish while the collector is away and hands it over\n"
    "when it is back. Give the same --client-id to each run of one collector,\n"
    "and another to each collector.\n\n"
    "On a terminal a table shows each card: its station, state, rate, blocks,\n"
    "blocks missing, and when it was last seen. --list prints the stations the\n"
    "broker has a status of, and their cards.\n\n"
    "Credentials as for 'vorlan station': VORLAN_MQTT_USERNAME and\n"
    "VORLAN_MQTT_PASSWORD, or --credentials FILE; never on the command line.\n"
    "Ctrl-C ends it with every file whole (exit code 130).\n\n"
    "examples:\n"
    "  $ vorlan collect --broker mqtt://broker:1883 --out /srv/vorlan\n"
    "  $ vorlan collect --broker mqtt://broker:1883 --list",
    kCollectOptions,
    runCollect,
};

}  // namespace vorlan::cli
