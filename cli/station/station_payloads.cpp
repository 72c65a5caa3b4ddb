/*
 * Turns the station's metas, statistics, events, states and answers into JSON text, and reads
 * metas, events and commands back. Writing goes through a small builder that appends members in
 * order. Metas and events are read by a field reader that remembers the first failure, so a parser
 * reads all its fields and tests once at the end. Both carry a schema number, checked before
 * anything else, and give nothing when a needed field is missing or mistyped. Commands are read
 * more loosely, but a bad one comes back with a reason in words for its sender.
 */
#include "station_payloads.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "json_value.hpp"
#include "utc_text.hpp"

namespace vorlan::cli::station {

namespace {

// Both limits count bytes, not characters: a text of 150 two-byte UTF-8 letters has 300 bytes and
// is refused.
constexpr std::size_t kMostCommandId = 64;
constexpr std::size_t kMostCommandText = 200;

// A JSON number reads back exactly as an integer up to 2^53.
constexpr double kMostExactInteger = 9007199254740992.0;

// The shortest text that reads back as the same double; null for what JSON
// has no number for.
std::string numberText(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    // The shortest form of a double has at most 24 characters, as in -2.2250738585072014e-308, so
    // 32 always suffice and the error needs no test.
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return {text.data(), end};
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// "key":value, with a comma before every member but the first.
class ObjectText {
  public:
    ObjectText() : out_("{") {}

    // The value goes in untouched, so it must be JSON already; text() is the one that quotes. The
    // comma depends on the length: only "{" means that this is the first member. raw("a", "1") and
    // then raw("b", "2") give {"a":1 and then {"a":1,"b":2.
    ObjectText& raw(std::string_view key, std::string_view value) {
        if (out_.size() > 1) {
            out_ += ',';
        }
        out_ += jsonQuoted(key);
        out_ += ':';
        out_ += value;
        return *this;
    }
    ObjectText& text(std::string_view key, std::string_view value) {
        return raw(key, jsonQuoted(value));
    }
    template <typename Integer>
    ObjectText& integer(std::string_view key, Integer value) {
        return raw(key, std::to_string(value));
    }
    ObjectText& number(std::string_view key, double value) { return raw(key, numberText(value)); }
    // Closes the object and moves its text out, so it is called once, as the last step. A builder
    // without members gives {}.
    std::string done() {
        out_ += '}';
        return std::move(out_);
    }

  private:
    std::string out_;
};

// The members every payload of a card starts with.
ObjectText cardHead(std::string_view station, std::string_view card, int64_t utcMicros) {
    ObjectText out;
    // The time is given twice, as text for people and as a number for programs. parseEvent reads
    // only time_us.
    out.integer("schema", kPayloadSchema)
        .text("station", station)
        .text("card", card)
        .text("utc", utcText(utcMicros))
        .integer("time_us", utcMicros);
    return out;
}

// Fields of a parsed object, each read as the type it must have; the first
// missing or mistyped one makes the whole read fail.
class Fields {
  public:
    // Keeps a reference, so the parsed document must outlive this reader; parseMeta and parseEvent
    // hold it in a local of their own.
    explicit Fields(const JsonObject& object) : object_(object) {}

    // Once false it stays false. A failed read returns an empty text, false or 0, which looks like
    // a real value, so nothing read may be used before this has been tested.
    [[nodiscard]] bool ok() const { return ok_; }

    // Does not count a missing key as a failure; the typed reads do that.
    [[nodiscard]] const JsonValue* find(std::string_view key) const {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &found->second;
    }
    std::string text(std::string_view key) {
        const JsonValue* value = find(key);
        if (value == nullptr || !value->isString()) {
            ok_ = false;
            return {};
        }
        return std::get<std::string>(value->value);
    }
    bool flag(std::string_view key) {
        const JsonValue* value = find(key);
        if (value == nullptr || !std::holds_alternative<bool>(value->value)) {
            ok_ = false;
            return false;
        }
        return std::get<bool>(value->value);
    }
    // An integer in [least, most], given exactly.
    double whole(std::string_view key, double least, double most) {
        const JsonValue* value = find(key);
        if (value == nullptr || !value->isNumber()) {
            ok_ = false;
            return 0;
        }
        const double number = std::get<double>(value->value);
        // Written as "not within" because every comparison with NaN is false, so NaN is refused
        // too. The floor refuses fractions such as 1.5. What passes is a whole number within the
        // bounds, which the callers can cast without loss.
        if (!(number >= least && number <= most) || std::floor(number) != number) {
            ok_ = false;
            return 0;
        }
        return number;
    }
    // Beyond 2^53 a double may stand for a neighbouring integer, so such a number is refused, not
    // rounded. Times in microseconds have room: 2^53 of them reach from 1970 to about 2255.
    int64_t signedWhole(std::string_view key) {
        return static_cast<int64_t>(whole(key, -kMostExactInteger, kMostExactInteger));
    }
    uint64_t unsignedWhole(std::string_view key) {
        return static_cast<uint64_t>(whole(key, 0, kMostExactInteger));
    }
    // The largest 32-bit unsigned number is exact in a double, so the bound is not rounded.
    unsigned small(std::string_view key) {
        return static_cast<unsigned>(whole(key, 0, std::numeric_limits<unsigned>::max()));
    }
    void fail() { ok_ = false; }

  private:
    const JsonObject& object_;
    bool ok_ = true;
};

// Text that is not JSON and JSON that is not an object give the same empty result. The value is
// returned whole because callers go on pointing into its object.
std::optional<JsonValue> parsedObject(std::string_view json) {
    try {
        JsonValue value = parseJson(json);
        if (value.object() == nullptr) {
            return std::nullopt;
        }
        return value;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Whether a payload's schema is one this build reads: a later one may
// mean its fields differently.
bool knownSchema(Fields& fields) {
    // A payload without a schema fails as well, and so do 0 and any number above kPayloadSchema.
    // Callers test this before they read the other fields.
    fields.whole("schema", 1, kPayloadSchema);
    return fields.ok();
}

// A health must be listed here to be read back: one left out would still be written by healthName,
// but parseEvent would refuse the event.
constexpr std::array kHealths = {
    CardHealth::kOpening, CardHealth::kReading,    CardHealth::kSilent, CardHealth::kFailing,
    CardHealth::kGone,    CardHealth::kRestarting, CardHealth::kEnded};

// Compares with the names healthName writes, so there is no second table that could drift from it.
std::optional<CardHealth> healthNamed(std::string_view name) {
    for (const CardHealth health : kHealths) {
        if (healthName(health) == name) {
            return health;
        }
    }
    return std::nullopt;
}

// One table serves both directions, so that a written name can be read back. A new kind needs its
// line here and its case in both eventJson and parseEvent.
constexpr std::array<std::pair<CardEvent::Kind, std::string_view>, 6> kEventNames = {{
    {CardEvent::Kind::kGap, "gap"},
    {CardEvent::Kind::kState, "state"},
    {CardEvent::Kind::kMarker, "marker"},
    {CardEvent::Kind::kFile, "file"},
    {CardEvent::Kind::kUnpublished, "unpublished"},
    {CardEvent::Kind::kBroker, "broker"},
}};

std::string_view eventName(CardEvent::Kind kind) {
    for (const auto& [known, name] : kEventNames) {
        if (known == kind) {
            return name;
        }
    }
    // Reached only by a kind that the table lacks, which would go out under the wrong name; the
    // table must therefore hold every kind.
    return "gap";
}

std::optional<CardEvent::Kind> eventNamed(std::string_view name) {
    for (const auto& [kind, known] : kEventNames) {
        if (known == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// The two ends are subtracted as integers and only then divided: 1'500'000 microseconds give a
// length_s of 1.5. The parser reads from_us and to_us and ignores the rest.
void span(ObjectText& out, int64_t fromMicros, int64_t toMicros) {
    out.text("from_utc", utcText(fromMicros))
        .text("to_utc", utcText(toMicros))
        .integer("from_us", fromMicros)
        .integer("to_us", toMicros)
        .number("length_s", static_cast<double>(toMicros - fromMicros) / 1e6);
}

}  // namespace

std::string metaJson(const CardMeta& meta) {
    // The layout in the same JSON a recording's description holds: the
    // list of its object's one member, "channels", goes in as it is.
    constexpr std::string_view kLayoutHead = "{\"channels\":";
    // The head has 12 characters, and one more is the closing brace: {"channels":[1]} has 16, of
    // which the 3 from position 12 on, [1], are taken. This relies on layoutJson writing just this
    // head, without spaces, and no second member.
    const std::string layout = layoutJson(meta.layout);
    ObjectText out;
    out.integer("schema", kPayloadSchema)
        .text("station", meta.station)
        .text("card", meta.card.name)
        .integer("slot", meta.card.slot)
        .text("serial", meta.card.serial)
        .text("path", meta.card.path)
        .text("manufacturer", meta.card.manufacturer)
        .text("product", meta.card.product)
        .integer("count", meta.count)
        .text("version", meta.version)
        .integer("run", meta.run)
        .text("start_utc", utcText(meta.run))
        .raw("channels", std::string_view(layout).substr(kLayoutHead.size(),
                                                         layout.size() - kLayoutHead.size() - 1))
        .raw("data", boolText(meta.data));
    return out.done();
}

// The counterpart of metaJson, with the same keys. start_utc is not read, since it only repeats
// run as text.
std::optional<CardMeta> parseMeta(std::string_view json) {
    const auto document = parsedObject(json);
    if (!document) {
        return std::nullopt;
    }
    Fields fields(*document->object());
    if (!knownSchema(fields)) {
        return std::nullopt;
    }
    CardMeta meta;
    meta.station = fields.text("station");
    meta.card.name = fields.text("card");
    meta.card.slot = fields.small("slot");
    meta.card.serial = fields.text("serial");
    meta.card.path = fields.text("path");
    meta.card.manufacturer = fields.text("manufacturer");
    meta.card.product = fields.text("product");
    meta.count =
        static_cast<uint32_t>(fields.whole("count", 0, std::numeric_limits<uint32_t>::max()));
    meta.version = fields.text("version");
    meta.run = fields.signedWhole("run");
    meta.data = fields.flag("data");
    // Before the layout, so that a payload with a bad field is given up without parsing its
    // channels.
    if (!fields.ok()) {
        return std::nullopt;
    }
    // The whole payload is parsed a second time, as a layout: it has the member "channels" at its
    // top, just as a layout has. The error's words are dropped, as the caller learns only that the
    // meta cannot be read.
    try {
        meta.layout = parseLayout(std::string(json), "of the meta");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return meta;
}

std::string statsJson(const CardSecond& second, const ChannelStats& stats) {
    ObjectText out = cardHead(second.station, second.card, second.utcMicros);
    // frames_missing is null when the number is not known, so that a reader can tell this from a
    // true 0.
    out.text("state", healthName(second.health))
        .number("rate_hz", second.reportsPerSecond)
        .number("values_per_s", second.valuesPerSecond)
        .integer("blocks", second.blocks)
        .raw("frames_missing",
             second.framesMissing ? std::to_string(*second.framesMissing) : "null")
        .integer("empty_positions", second.emptyPositions)
        .integer("values", stats.values())
        .integer("positions", stats.positions());
    // A channel without a value this second has its count, 0, and nulls.
    ObjectText channels;
    const std::vector<ChannelFigures> figures = stats.figures();
    // The figures are matched to the channels by position, so figures() must have the order of the
    // layout and no more entries than it has channels.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const ChannelFigures& f = figures[i];
        ObjectText channel;
        channel.integer("count", f.count);
        const auto figure = [&](std::string_view key, double value) {
            channel.raw(key, f.count == 0 ? "null" : numberText(value));
        };
        figure("min", f.minimum);
        figure("max", f.maximum);
        figure("mean", f.mean);
        figure("rms", f.rms);
        // The finished object of one channel goes in as raw JSON under the channel's name; quoting
        // it as text would turn it into a string.
        channels.raw(stats.layout().channels[i].name, channel.done());
    }
    out.raw("channels", channels.done());
    return out.done();
}

// Each kind writes only the members that belong to it after the common head, so a reader must look
// at "event" before it looks for the others.
std::string eventJson(const CardEvent& event) {
    ObjectText out = cardHead(event.station, event.card, event.utcMicros);
    out.text("event", eventName(event.kind));
    switch (event.kind) {
        case CardEvent::Kind::kGap:
            span(out, event.fromUtcMicros, event.toUtcMicros);
            out.text("cause", event.cause);
            break;
        case CardEvent::Kind::kState:
            out.text("state", healthName(event.health))
                .text("before", healthName(event.before))
                .integer("slot", event.slot);
            break;
        case CardEvent::Kind::kMarker:
            out.text("text", event.text).text("source", event.source);
            break;
        case CardEvent::Kind::kFile:
            out.text("file", event.file).integer("piece", event.piece).text("action", event.action);
            break;
        case CardEvent::Kind::kUnpublished:
            span(out, event.fromUtcMicros, event.toUtcMicros);
            out.integer("first_block", event.firstBlock).integer("last_block", event.lastBlock);
            break;
        case CardEvent::Kind::kBroker:
            // An outage has no fields of its own for these: the state travels in action and the
            // reason in text, and parseEvent puts them back in the same places.
            out.text("state", event.action).text("broker", event.broker).text("reason", event.text);
            break;
    }
    return out.done();
}

// The counterpart of eventJson. The kind is read first because it decides which members must be
// there; a name the table lacks gives nothing, as does a missing one.
std::optional<CardEvent> parseEvent(std::string_view json) {
    const auto document = parsedObject(json);
    if (!document) {
        return std::nullopt;
    }
    Fields fields(*document->object());
    if (!knownSchema(fields)) {
        return std::nullopt;
    }
    const auto kind = eventNamed(fields.text("event"));
    if (!kind) {
        return std::nullopt;
    }
    CardEvent event;
    event.kind = *kind;
    event.station = fields.text("station");
    event.card = fields.text("card");
    event.utcMicros = fields.signedWhole("time_us");
    // An unknown health name marks the whole read as failed. The kOpening returned then is only a
    // filler: the test at the end drops the event before anyone sees it.
    const auto health = [&](std::string_view key) {
        const auto found = healthNamed(fields.text(key));
        if (!found) {
            fields.fail();
        }
        return found.value_or(CardHealth::kOpening);
    };
    switch (event.kind) {
        case CardEvent::Kind::kGap:
            event.fromUtcMicros = fields.signedWhole("from_us");
            event.toUtcMicros = fields.signedWhole("to_us");
            event.cause = fields.text("cause");
            break;
        case CardEvent::Kind::kState:
            event.health = health("state");
            event.before = health("before");
            event.slot = fields.small("slot");
            break;
        case CardEvent::Kind::kMarker:
            event.text = fields.text("text");
            event.source = fields.text("source");
            break;
        case CardEvent::Kind::kFile:
            event.file = fields.text("file");
            event.piece = fields.small("piece");
            event.action = fields.text("action");
            break;
        case CardEvent::Kind::kUnpublished:
            event.fromUtcMicros = fields.signedWhole("from_us");
            event.toUtcMicros = fields.signedWhole("to_us");
            event.firstBlock = fields.unsignedWhole("first_block");
            event.lastBlock = fields.unsignedWhole("last_block");
            break;
        case CardEvent::Kind::kBroker:
            event.action = fields.text("state");
            event.broker = fields.text("broker");
            event.text = fields.text("reason");
            break;
    }
    if (!fields.ok()) {
        return std::nullopt;
    }
    return event;
}

// Serves the last will as well as the words of a clean stop, so both have the same form and differ
// in their reason: "connection lost" or "stopped".
std::string statusJson(bool online, std::string_view reason, std::string_view version,
                       int64_t utcMicros) {
    ObjectText out;
    out.integer("schema", kPayloadSchema)
        .text("state", online ? "online" : "offline")
        .text("reason", reason)
        .text("version", version)
        .text("utc", utcText(utcMicros))
        .integer("time_us", utcMicros);
    return out.done();
}

// Unlike the other parsers it asks for no schema, and ignores members it does not know, so a
// command can be typed by hand. On failure why says what is wrong, in words fit for the answer.
std::optional<CommandRequest> parseCommand(std::string_view json, std::string& why) {
    JsonValue document;
    try {
        document = parseJson(json);
    } catch (const JsonError& error) {
        why = std::string("the command is not JSON: ") + error.what();
        return std::nullopt;
    }
    const JsonObject* object = document.object();
    if (object == nullptr) {
        why = "the command is not a JSON object";
        return std::nullopt;
    }
    CommandRequest request;
    const auto text = [&](const char* key, std::size_t most, std::string& into) {
        const auto found = object->find(key);
        // Both members may be left out: {} is a valid command with an empty id and an empty text.
        if (found == object->end()) {
            return true;
        }
        if (!found->second.isString()) {
            why = std::string("\"") + key + "\" is not a text";
            return false;
        }
        const auto& value = std::get<std::string>(found->second.value);
        if (value.size() > most) {
            why = std::string("\"") + key + "\" takes at most " + std::to_string(most) +
                  " bytes, not " + std::to_string(value.size());
            return false;
        }
        for (const char c : value) {
            // Plain char may be signed. Without the cast the bytes of a UTF-8 letter, all 0x80 or
            // above, could be negative, and so below 0x20 and refused.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
                why = std::string("\"") + key + "\" is one line, without control characters";
                return false;
            }
        }
        // Stored only after every check, so a refused text never reaches the request.
        into = value;
        return true;
    };
    // The id is tested first and the text only if the id passed, so why names the first fault and
    // is not overwritten by a second.
    if (!text("id", kMostCommandId, request.id) || !text("text", kMostCommandText, request.text)) {
        return std::nullopt;
    }
    // Emptied on success, since the caller may pass in a string that still holds an older reason.
    why.clear();
    return request;
}

// All members are there in each answer: error is empty when the command worked, and file is empty
// when there is none to name. The id is the sender's own, given back so that it can match the
// answer to its command.
std::string replyJson(std::string_view id, bool ok, std::string_view error, std::string_view file) {
    ObjectText out;
    out.integer("schema", kPayloadSchema)
        .text("id", id)
        .raw("ok", boolText(ok))
        .text("error", error)
        .text("file", file);
    return out.done();
}

}  // namespace vorlan::cli::station
