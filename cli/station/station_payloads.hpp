// The JSON a station publishes of each card: its meta (retained: what the
// card is and how its values read), its stats every second (flat enough for
// Telegraf's JSON parser as it is), and its events. docs/station-payloads.md
// gives every field.
#ifndef VORLAN_CLI_STATION_STATION_PAYLOADS_HPP
#define VORLAN_CLI_STATION_STATION_PAYLOADS_HPP

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channel_stats.hpp"
#include "recording_description.hpp"
#include "run_events.hpp"

namespace vorlan::cli::station {

// The version of every payload's layout, "schema" in each.
inline constexpr int kPayloadSchema = 1;

// What meta says of a card.
struct CardMeta {
    std::string station;
    RecordedCard card;  // name: its identity
    uint32_t count = 0;
    ChannelLayout layout;
    std::string version;  // vorlan's
    int64_t run = 0;      // the station run's start, microseconds UTC: its id
    bool data = false;    // whether its values are published (--data)
};
std::string metaJson(const CardMeta& meta);
// None when the text is no meta of this schema (or a later one's fields
// this build cannot read).
std::optional<CardMeta> parseMeta(std::string_view json);

// A card's second.
struct CardSecond {
    std::string station;
    std::string card;       // identity
    int64_t utcMicros = 0;  // the second's end
    CardHealth health = CardHealth::kOpening;
    double reportsPerSecond = 0;  // valid frames over the second
    double valuesPerSecond = 0;
    uint64_t blocks = 0;  // over the run
    std::optional<uint64_t> framesMissing;
    uint64_t emptyPositions = 0;
};
std::string statsJson(const CardSecond& second, const ChannelStats& stats);

// A card's event. Times are microseconds UTC.
struct CardEvent {
    enum class Kind { kGap, kState, kMarker, kFile, kUnpublished, kBroker };
    Kind kind = Kind::kGap;
    std::string station;
    std::string card;  // identity; empty for an event of the station (kFile, kBroker, kMarker)
    int64_t utcMicros = 0;
    // kGap, kUnpublished: the span.
    int64_t fromUtcMicros = 0;
    int64_t toUtcMicros = 0;
    std::string cause;  // kGap: "gone", "reader-ended", "cut-at-end"
    // kUnpublished: the blocks not published.
    uint64_t firstBlock = 0;
    uint64_t lastBlock = 0;
    // kState
    CardHealth health = CardHealth::kOpening;
    CardHealth before = CardHealth::kOpening;
    unsigned slot = 0;
    // kMarker: text and source; kFile: file and action ("opened", "closed"),
    // piece; kBroker: the broker, action "connected" or "lost", text why.
    std::string text;
    std::string source;
    std::string file;
    std::string action;
    unsigned piece = 0;
    std::string broker;
};
std::string eventJson(const CardEvent& event);
std::optional<CardEvent> parseEvent(std::string_view json);

// status: {"schema":1,"state":"online"|"offline","reason":..,"version":..,"utc":..}
std::string statusJson(bool online, std::string_view reason, std::string_view version,
                       int64_t utcMicros);

// A command's payload {"id":"..","text":".."} and its answer
// {"schema":1,"id":"..","ok":true,"error":"..","file":".."}.
struct CommandRequest {
    std::string id;    // up to 64 bytes, echoed in the answer
    std::string text;  // a marker's
};
// None (with why) when the payload is no such object.
std::optional<CommandRequest> parseCommand(std::string_view json, std::string& why);
std::string replyJson(std::string_view id, bool ok, std::string_view error, std::string_view file);

}  // namespace vorlan::cli::station

#endif
