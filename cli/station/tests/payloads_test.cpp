// What a station says in JSON and where: its topics, the payloads of each
// card and its commands' answers, and the per-channel figures of a second.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "channel_stats.hpp"
#include "json_value.hpp"
#include "station_payloads.hpp"
#include "topics.hpp"
#include "vorlan.h"

namespace vorlan::cli::station {
namespace {

// Its last three digits are not zero, so a time cut to milliseconds would fail the text checks. It
// also lies below 2^53, about 9.0e15, so a JSON number kept as a double holds it exactly.
constexpr int64_t kUtc = 1'798'934'400'123'456;  // 2027-01-03T00:00:00.123456Z
// Marks a position in a block that carries no value: ChannelStats counts it in positions() but not
// in values().
constexpr int32_t kHole = VORLAN_VALUE_UNWRITTEN;

// Hands back a reference to the object held by the JsonValue, so that value has to outlive it;
// this is why the tests keep the parsed document in a named local. A value that is no object fails
// the test and yields a shared empty object, so the checks after it still run and report instead
// of reading through null.
const JsonObject& objectOf(const JsonValue& value) {
    const JsonObject* object = value.object();
    EXPECT_NE(object, nullptr);
    static const JsonObject kNone;
    return object == nullptr ? kNone : *object;
}

// A missing key fails the test here and then reads as JSON null. The reference points into the
// object passed in, or to the static null, and copies nothing.
const JsonValue& member(const JsonObject& object, const std::string& key) {
    const auto found = object.find(key);
    EXPECT_NE(found, object.end()) << key;
    static const JsonValue kNull{nullptr};
    return found == object.end() ? kNull : found->second;
}

// JSON numbers are kept as double, so checks against whole numbers are exact only up to 2^53. On a
// wrong type it returns NaN, which equals nothing, so the caller's EXPECT_EQ fails too.
double numberOf(const JsonObject& object, const std::string& key) {
    const JsonValue& value = member(object, key);
    EXPECT_TRUE(value.isNumber()) << key;
    return value.isNumber() ? std::get<double>(value.value) : std::nan("");
}

// On a wrong type the empty text is only a stand-by; the EXPECT_TRUE has already failed the test,
// even where the caller expects "".
std::string textOf(const JsonObject& object, const std::string& key) {
    const JsonValue& value = member(object, key);
    EXPECT_TRUE(value.isString()) << key;
    return value.isString() ? std::get<std::string>(value.value) : "";
}

// Tells a null that was written from a key that was left out: both give true, but for the missing
// key member() has already failed the test.
bool isNull(const JsonObject& object, const std::string& key) {
    return std::holds_alternative<std::nullptr_t>(member(object, key).value);
}

// ---- topics

TEST(StationTopics, StationNames) {
    // The rows with 64 and 65 characters pin the longest name from both sides. A station name is
    // never escaped, unlike a card's identity, so '/', '+', '#', '%', blanks and bytes outside
    // ASCII are refused outright.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"lab-1", true},
        {"A_b-9", true},
        {"a.b", false},  // a NATS cluster refuses dots in topics
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"a/b", false},
        {"a+", false},
        {"#", false},
        {"with space", false},
        {"caf\xC3\xA9", false},
        {"a%25", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validStationName(c.name), c.valid) << c.name;
    }
}

// Escapes are '%' and two upper-case hex digits of the byte: '/' is 0x2F and becomes %2F. The '%'
// has to be escaped as well, or an identity that really reads "%2F" would come back as "/"; it
// goes out as "%252F". For the reserved words one escaped letter is enough: 'c' is 0x63, so "cmd"
// becomes "%63md" and still decodes to "cmd".
TEST(StationTopics, IdentitiesEscapeAndComeBack) {
    const struct {
        std::string identity;
        std::string level;
    } cases[] = {
        {"AB1234", "AB1234"},
        {"/dev/hidraw3", "%2Fdev%2Fhidraw3"},
        {"1-1.4:1.0", "1-1%2E4:1%2E0"},  // no dot for a NATS cluster
        {"A B", "A%20B"},
        {"100%+#/", "100%25%2B%23%2F"},
        {"%2F", "%252F"},
        {"cmd", "%63md"},  // a card's level never reads as the commands'
        {"reply", "%72eply"},
        {"cmds", "cmds"},
        {"status", "status"},
        {"", ""},
    };
    // Each row is checked both ways, so the mapping loses nothing. The empty identity maps to an
    // empty level here, yet parseTopic refuses a topic with an empty card level.
    for (const auto& c : cases) {
        EXPECT_EQ(topicLevel(c.identity), c.level) << c.identity;
        EXPECT_EQ(cardIdentity(c.level), c.identity) << c.level;
    }
    EXPECT_EQ(cardIdentity("%2f%2b"), "/+");  // either case of hex digit
}

TEST(StationTopics, MalformedLevelsNameNoCard) {
    // A '%' needs two hex digits right after it, so "%%25" fails at its first '%', which is
    // followed by "%2". A bare '/', '+' or '#' is refused because topicLevel would have escaped
    // it.
    for (const char* level : {"%", "%2", "a%", "%G0", "%0G", "%%25", "a/b", "a+b", "#"}) {
        EXPECT_FALSE(cardIdentity(level)) << level;
    }
}

TEST(StationTopics, Builders) {
    // A status topic has three levels and the others four. Only the card's level is escaped; the
    // station and the command name go in as they are.
    EXPECT_EQ(statusTopic("lab"), "vorlan/lab/status");
    EXPECT_EQ(cardTopic("lab", "/dev/hidraw0", CardTopic::kMeta),
              "vorlan/lab/%2Fdev%2Fhidraw0/meta");
    EXPECT_EQ(cardTopic("lab", "S1", CardTopic::kStats), "vorlan/lab/S1/stats");
    EXPECT_EQ(cardTopic("lab", "S1", CardTopic::kEvents), "vorlan/lab/S1/events");
    EXPECT_EQ(cardTopic("lab", "S1", CardTopic::kData), "vorlan/lab/S1/data");
    EXPECT_EQ(commandTopic("lab", "marker"), "vorlan/lab/cmd/marker");
    EXPECT_EQ(replyTopic("lab", "record-start"), "vorlan/lab/reply/record-start");
}

TEST(StationTopics, ParsedTopics) {
    using Kind = ParsedTopic::Kind;
    // In the rows with parsed set to false the remaining columns only fill the struct and are not
    // compared. In the good rows, card holds the decoded identity, so "%2Fdev%2Fhidraw0" is
    // expected back as "/dev/hidraw0".
    const struct {
        const char* topic;
        bool parsed;
        Kind kind;
        const char* station;
        const char* card;
        CardTopic what;
        const char* command;
    } cases[] = {
        {"vorlan/lab/status", true, Kind::kStatus, "lab", "", CardTopic::kMeta, ""},
        {"vorlan/lab/%2Fdev%2Fhidraw0/meta", true, Kind::kCard, "lab", "/dev/hidraw0",
         CardTopic::kMeta, ""},
        {"vorlan/lab/S1/stats", true, Kind::kCard, "lab", "S1", CardTopic::kStats, ""},
        {"vorlan/lab/S1/events", true, Kind::kCard, "lab", "S1", CardTopic::kEvents, ""},
        {"vorlan/lab/S1/data", true, Kind::kCard, "lab", "S1", CardTopic::kData, ""},
        {"vorlan/lab/cmd/marker", true, Kind::kCommand, "lab", "", CardTopic::kMeta, "marker"},
        {"vorlan/lab/reply/record-stop", true, Kind::kReply, "lab", "", CardTopic::kMeta,
         "record-stop"},
        {"vorlan/lab", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/state", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"other/lab/status", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/bad name/status", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan//status", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/S1/values", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab//meta", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/%2/meta", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/S1/meta/more", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/cmd/", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"vorlan/lab/cmd/+", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
        {"/vorlan/lab/status", false, Kind::kStatus, "", "", CardTopic::kMeta, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseTopic(c.topic);
        ASSERT_EQ(parsed.has_value(), c.parsed) << c.topic;
        // A refused topic has no fields to look at, and the optional must not be dereferenced.
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->kind, c.kind) << c.topic;
        EXPECT_EQ(parsed->station, c.station) << c.topic;
        EXPECT_EQ(parsed->card, c.card) << c.topic;
        // Only a card topic has a meaning for what; in the status, command and reply rows kMeta is
        // a filler. The station, card and command texts are compared for every kind, so those that
        // do not apply have to come back empty.
        if (c.kind == Kind::kCard) {
            EXPECT_EQ(parsed->what, c.what) << c.topic;
        }
        EXPECT_EQ(parsed->command, c.command) << c.topic;
    }
}

// The words "cmd" and "reply" are the hard cases: unescaped, "vorlan/st-1/cmd/meta" would read as
// a command named "meta". The word "status" needs no escape, because the status topic ends at that
// level while a card's topic has one more.
TEST(StationTopics, EveryCardTopicParsesBack) {
    for (const char* identity : {"a/b+c#d%e", "cmd", "reply", "status"}) {
        for (const CardTopic what :
             {CardTopic::kMeta, CardTopic::kStats, CardTopic::kEvents, CardTopic::kData}) {
            const auto parsed = parseTopic(cardTopic("st-1", identity, what));
            ASSERT_TRUE(parsed) << identity;
            EXPECT_EQ(parsed->kind, ParsedTopic::Kind::kCard) << identity;
            EXPECT_EQ(parsed->card, identity);
            EXPECT_EQ(parsed->what, what);
        }
    }
}

// ---- channel figures

ChannelLayout twoChannels() {
    // Each channel is given as name, unit, scale and offset, and a physical value is raw * scale +
    // offset. Raw 4 on inlet is 4 * 0.5 + 1 = 3; outlet passes its raw values through unchanged.
    ChannelLayout layout;
    layout.channels.push_back({"inlet", "V", 0.5, 1.0});
    layout.channels.push_back({"outlet", "degC", 1.0, 0.0});
    return layout;
}

TEST(ChannelStatsTest, FiguresPerChannelInPhysicalUnits) {
    ChannelStats stats(twoChannels());
    // inlet raw 2, 4, -2 -> 2, 3, 0; outlet raw 3, -3.
    stats.add(std::vector<int32_t>{2, 3, 4, -3});
    stats.add(std::vector<int32_t>{-2});
    EXPECT_EQ(stats.values(), 5U);
    EXPECT_EQ(stats.positions(), 5U);
    // Both blocks count towards one set of figures. For inlet the mean is (2 + 3 + 0) / 3 and the
    // rms is the root of (4 + 9 + 0) / 3. For outlet 3 and -3 cancel in the mean but not in the
    // rms, which takes no mean off first.
    const auto figures = stats.figures();
    ASSERT_EQ(figures.size(), 2U);
    EXPECT_EQ(figures[0].count, 3U);
    EXPECT_DOUBLE_EQ(figures[0].minimum, 0.0);
    EXPECT_DOUBLE_EQ(figures[0].maximum, 3.0);
    EXPECT_DOUBLE_EQ(figures[0].mean, 5.0 / 3);
    EXPECT_DOUBLE_EQ(figures[0].rms, std::sqrt(13.0 / 3));
    EXPECT_EQ(figures[1].count, 2U);
    EXPECT_DOUBLE_EQ(figures[1].minimum, -3.0);
    EXPECT_DOUBLE_EQ(figures[1].maximum, 3.0);
    EXPECT_DOUBLE_EQ(figures[1].mean, 0.0);
    EXPECT_DOUBLE_EQ(figures[1].rms, 3.0);
}

// A position without a value takes no channel: the value after a hole is
// the channel the hole's place would have been. Each block starts at
// channel 0, as the recording's reader counts.
TEST(ChannelStatsTest, HolesTakeNoChannelAndBlocksStartAtTheFirst) {
    ChannelLayout layout;
    layout.channels.push_back({"a", "", 1.0, 0.0});
    layout.channels.push_back({"b", "", 1.0, 0.0});
    layout.channels.push_back({"c", "", 1.0, 0.0});
    ChannelStats stats(layout);
    // Only values move the channel on: 10 goes to a, 20 to b, 30 to c, and 11 wraps round to a
    // again.
    stats.add(std::vector<int32_t>{10, kHole, 20, kHole, kHole, 30, 11});
    // The block before ended on a, so a count carried over would put 12 into b. Starting afresh
    // puts 12 into a and 21 into b.
    stats.add(std::vector<int32_t>{12, 21});
    // A block of holes alone adds two positions and no value, which makes 7 + 2 + 2 = 11 positions
    // against 4 + 2 = 6 values.
    stats.add(std::vector<int32_t>{kHole, kHole});
    EXPECT_EQ(stats.values(), 6U);
    EXPECT_EQ(stats.positions(), 11U);
    const auto figures = stats.figures();
    EXPECT_EQ(figures[0].count, 3U);  // 10, 11, 12
    EXPECT_DOUBLE_EQ(figures[0].mean, 11.0);
    EXPECT_EQ(figures[1].count, 2U);  // 20, 21
    EXPECT_DOUBLE_EQ(figures[1].mean, 20.5);
    EXPECT_EQ(figures[2].count, 1U);  // 30
    EXPECT_DOUBLE_EQ(figures[2].maximum, 30.0);
}

TEST(ChannelStatsTest, ResetStartsAnEmptySecond) {
    ChannelStats stats(twoChannels());
    // The largest raw value leaves a huge maximum and sum behind, so anything that reset() failed
    // to clear would show in the figures below.
    stats.add(std::vector<int32_t>{std::numeric_limits<int32_t>::max(), -5});
    stats.reset();
    EXPECT_EQ(stats.values(), 0U);
    EXPECT_EQ(stats.positions(), 0U);
    // The channels remain after a reset, each with zeros. A count of 0 is what tells these zeros
    // from measured ones, and statsJson turns them into nulls.
    for (const ChannelFigures& f : stats.figures()) {
        EXPECT_EQ(f.count, 0U);
        EXPECT_EQ(f.minimum, 0.0);
        EXPECT_EQ(f.maximum, 0.0);
        EXPECT_EQ(f.mean, 0.0);
        EXPECT_EQ(f.rms, 0.0);
    }
    // Raw -7 gives -7 * 0.5 + 1 = -2.5. The maximum has to be -2.5 as well: an extreme that
    // started from the 0 reported for an empty channel would wrongly stay at 0.
    stats.add(std::vector<int32_t>{-7});
    const auto figures = stats.figures();
    EXPECT_EQ(figures[0].count, 1U);
    EXPECT_DOUBLE_EQ(figures[0].minimum, -2.5);
    EXPECT_DOUBLE_EQ(figures[0].maximum, -2.5);
    EXPECT_DOUBLE_EQ(figures[0].rms, 2.5);
    EXPECT_EQ(figures[1].count, 0U);
}

// ---- meta

CardMeta sampleMeta() {
    CardMeta meta;
    meta.station = "lab-1";
    // The quotes and the tab need escaping in JSON, and the empty text has to be accepted as
    // present, since parseMeta refuses a text only when its member is missing.
    meta.card = {"/dev/hidraw2", 3, "", "/dev/hidraw2", "Maker \"Q\"", "Card\tX"};
    meta.count = 480;
    meta.layout = twoChannels();
    // This scale has no exact binary form, and the round trip compares it with EXPECT_EQ, so it
    // has to be written with enough digits to read back as the very same double.
    meta.layout.channels[0].scale = 0.000305;
    meta.layout.channels[1].offset = -40.125;
    meta.version = "1.4.0";
    meta.run = kUtc;
    meta.data = true;
    return meta;
}

TEST(StationPayloads, MetaRoundTrips) {
    const CardMeta meta = sampleMeta();
    const std::string json = metaJson(meta);
    const auto back = parseMeta(json);
    ASSERT_TRUE(back) << json;
    EXPECT_EQ(back->station, meta.station);
    EXPECT_EQ(back->card.name, meta.card.name);
    EXPECT_EQ(back->card.slot, meta.card.slot);
    EXPECT_EQ(back->card.serial, meta.card.serial);
    EXPECT_EQ(back->card.path, meta.card.path);
    EXPECT_EQ(back->card.manufacturer, meta.card.manufacturer);
    EXPECT_EQ(back->card.product, meta.card.product);
    EXPECT_EQ(back->count, meta.count);
    EXPECT_EQ(back->version, meta.version);
    EXPECT_EQ(back->run, meta.run);
    EXPECT_EQ(back->data, meta.data);
    ASSERT_EQ(back->layout.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back->layout.channels[i].name, meta.layout.channels[i].name);
        EXPECT_EQ(back->layout.channels[i].unit, meta.layout.channels[i].unit);
        EXPECT_EQ(back->layout.channels[i].scale, meta.layout.channels[i].scale);
        EXPECT_EQ(back->layout.channels[i].offset, meta.layout.channels[i].offset);
    }
    const JsonValue document = parseJson(json);
    const JsonObject& top = objectOf(document);
    EXPECT_EQ(numberOf(top, "schema"), 1);
    EXPECT_EQ(textOf(top, "start_utc"), "2027-01-03T00:00:00.123456Z");
    // The same channel list a recording's description holds.
    const std::string layout = layoutJson(meta.layout);
    // The first and last characters are cut off so that the rest can be found inside the larger
    // object. This compares text, not values: both writers have to agree on digits, key order and
    // spacing.
    EXPECT_NE(json.find(layout.substr(1, layout.size() - 2)), std::string::npos) << json;
}

// Replaces the text of member "key":value in a meta with another, or drops
// it when with is empty.
std::string withMember(std::string json, const std::string& key, const std::string& with) {
    // Searches the raw text, not the parsed document, so the key must be present with its colon
    // right behind it, and the first match wins at whatever depth it stands.
    const std::size_t at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    // The 3 covers the two quotes and the colon: for "slot" the value begins 4 + 3 = 7 characters
    // after the match.
    std::size_t end = at + key.size() + 3;
    int depth = 0;
    bool quoted = false;
    // Walks to the end of the value. Commas and brackets inside a string do not count, and those
    // inside a nested list or object are passed over by depth, so "channels" is taken with its
    // whole list.
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (quoted) {
            if (c == '\\') {
                // Skips the character after a backslash, so an escaped quote does not end the
                // string early.
                ++end;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 belongs to the object around the member: the value was
            // the last one there, and the bracket must stay.
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    // One comma has to go with the member or the rest is no longer JSON. It is the one before, if
    // there is one: dropping b from {"a":1,"b":2} leaves {"a":1}. A first member takes the comma
    // after it instead, so dropping a leaves {"b":2}.
    if (with.empty()) {
        const std::size_t from = json[at - 1] == ',' ? at - 1 : at;
        const std::size_t to = json[at - 1] == ',' ? end : end + 1;
        return json.erase(from, to - from);
    }
    return json.replace(at, end - at, "\"" + key + "\":" + with);
}

TEST(StationPayloads, MetaRefusesWhatItCannotRead) {
    const std::string good = metaJson(sampleMeta());
    // Shows that the unchanged text is accepted, so a refusal below comes from the one member that
    // was edited.
    ASSERT_TRUE(parseMeta(good));
    EXPECT_TRUE(parseMeta(withMember(good, "start_utc", "")));  // derived: may be left out
    // The only schema taken is the whole number 1. The count 4294967296 is 2^32, one more than 32
    // bits hold, and has to be refused rather than wrapped to 0. Flags and numbers do not stand in
    // for each other: data must be a boolean, not 1.
    const struct {
        const char* what;
        std::string json;
    } cases[] = {
        {"not JSON", "{"},
        {"not an object", "[1]"},
        {"empty", ""},
        {"a later schema", withMember(good, "schema", "2")},
        {"schema 0", withMember(good, "schema", "0")},
        {"schema 1.5", withMember(good, "schema", "1.5")},
        {"schema as text", withMember(good, "schema", "\"1\"")},
        {"no schema", withMember(good, "schema", "")},
        {"no station", withMember(good, "station", "")},
        {"no card", withMember(good, "card", "")},
        {"no slot", withMember(good, "slot", "")},
        {"negative slot", withMember(good, "slot", "-1")},
        {"no serial", withMember(good, "serial", "")},
        {"no path", withMember(good, "path", "")},
        {"no count", withMember(good, "count", "")},
        {"count over 32 bits", withMember(good, "count", "4294967296")},
        {"run as text", withMember(good, "run", "\"1\"")},
        {"run not whole", withMember(good, "run", "1.5")},
        {"no run", withMember(good, "run", "")},
        {"no version", withMember(good, "version", "")},
        {"no channels", withMember(good, "channels", "")},
        {"empty channels", withMember(good, "channels", "[]")},
        {"channels not a list", withMember(good, "channels", "{}")},
        {"a scale as text", withMember(good, "channels", R"([{"scale":"1"}])")},
        {"data as a number", withMember(good, "data", "1")},
        {"no data", withMember(good, "data", "")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseMeta(c.json)) << c.what << ": " << c.json;
    }
}

// ---- stats

TEST(StationPayloads, StatsAreFlatNumbersWithNullsForAnEmptyChannel) {
    ChannelStats stats(twoChannels());
    // Raw 2 on inlet is 2 * 0.5 + 1 = 2, so its four figures are all 2. The hole makes two
    // positions of one value, and outlet gets none.
    stats.add(std::vector<int32_t>{2, kHole});
    CardSecond second;
    second.station = "lab";
    second.card = "S1";
    second.utcMicros = kUtc;
    second.health = CardHealth::kReading;
    second.reportsPerSecond = 1000.5;
    second.valuesPerSecond = 0.1;
    second.blocks = 12;
    second.emptyPositions = 3;
    const std::string json = statsJson(second, stats);
    const JsonValue document = parseJson(json);
    const JsonObject& top = objectOf(document);
    EXPECT_EQ(numberOf(top, "schema"), 1);
    EXPECT_EQ(textOf(top, "station"), "lab");
    EXPECT_EQ(textOf(top, "card"), "S1");
    EXPECT_EQ(textOf(top, "utc"), "2027-01-03T00:00:00.123456Z");
    EXPECT_EQ(numberOf(top, "time_us"), static_cast<double>(kUtc));
    EXPECT_EQ(textOf(top, "state"), "reading");
    EXPECT_EQ(numberOf(top, "rate_hz"), 1000.5);
    EXPECT_EQ(numberOf(top, "values_per_s"), 0.1);
    EXPECT_EQ(numberOf(top, "blocks"), 12);
    // framesMissing has not been set yet, and unset is written as null, not as 0; once it is set
    // to 7 below, the number appears.
    EXPECT_TRUE(isNull(top, "frames_missing"));
    // Comes from the CardSecond and is independent of the single hole that the ChannelStats
    // counted.
    EXPECT_EQ(numberOf(top, "empty_positions"), 3);
    EXPECT_EQ(numberOf(top, "values"), 1);
    EXPECT_EQ(numberOf(top, "positions"), 2);
    const JsonObject& channels = objectOf(member(top, "channels"));
    ASSERT_EQ(channels.size(), 2U);
    const JsonObject& inlet = objectOf(member(channels, "inlet"));
    EXPECT_EQ(numberOf(inlet, "count"), 1);
    EXPECT_EQ(numberOf(inlet, "min"), 2);
    EXPECT_EQ(numberOf(inlet, "max"), 2);
    EXPECT_EQ(numberOf(inlet, "mean"), 2);
    EXPECT_EQ(numberOf(inlet, "rms"), 2);
    const JsonObject& outlet = objectOf(member(channels, "outlet"));
    EXPECT_EQ(numberOf(outlet, "count"), 0);
    // An empty channel keeps its entry and its count of 0, but the zeros from figures() go out as
    // null so that no reader takes them for measurements.
    for (const char* key : {"min", "max", "mean", "rms"}) {
        EXPECT_TRUE(isNull(outlet, key)) << key;
    }

    second.framesMissing = 7;
    // The parsed temporary lives until the end of this statement, which is long enough here
    // because numberOf returns a plain double.
    EXPECT_EQ(numberOf(objectOf(parseJson(statsJson(second, stats))), "frames_missing"), 7);
}

TEST(StationPayloads, NumbersReadBackExactlyAndNeverAsNaN) {
    ChannelLayout layout;
    layout.channels.push_back({"x", "", 0.1, 1e-300});
    ChannelStats stats(layout);
    stats.add(std::vector<int32_t>{3});
    CardSecond second;
    // JSON has no form for NaN or infinity, so both have to become null; written as they are, they
    // would make the whole payload unreadable.
    second.reportsPerSecond = std::numeric_limits<double>::quiet_NaN();
    second.valuesPerSecond = std::numeric_limits<double>::infinity();
    const std::string json = statsJson(second, stats);
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
    EXPECT_EQ(json.find("inf"), std::string::npos) << json;
    const JsonValue document = parseJson(json);
    const JsonObject& top = objectOf(document);
    EXPECT_TRUE(isNull(top, "rate_hz"));
    EXPECT_TRUE(isNull(top, "values_per_s"));
    const JsonObject& x = objectOf(member(objectOf(member(top, "channels")), "x"));
    // An exact comparison: 3 * 0.1 is 0.30000000000000004 as a double, so a writer that rounds to
    // fewer digits fails. The offset is far too small to change the sum.
    EXPECT_EQ(numberOf(x, "mean"), 3 * 0.1 + 1e-300);
}

// ---- events

std::vector<CardEvent> oneEventOfEachKind() {
    // The order is fixed: the tests below pick events by index, with 0 the gap, 1 the state, 2 the
    // marker and 4 the unpublished span, and the list of names in the round trip follows the same
    // order.
    std::vector<CardEvent> events;
    CardEvent gap;
    gap.kind = CardEvent::Kind::kGap;
    gap.station = "lab";
    gap.card = "S1";
    gap.utcMicros = kUtc;
    gap.fromUtcMicros = kUtc - 2'500'000;
    gap.toUtcMicros = kUtc - 1;
    gap.cause = "gone";
    events.push_back(gap);

    CardEvent state;
    state.kind = CardEvent::Kind::kState;
    state.station = "lab";
    state.card = "/dev/hidraw1";
    state.utcMicros = kUtc + 1;
    state.health = CardHealth::kRestarting;
    state.before = CardHealth::kSilent;
    state.slot = 5;
    events.push_back(state);

    CardEvent marker;
    marker.kind = CardEvent::Kind::kMarker;
    marker.station = "lab";
    marker.utcMicros = kUtc + 2;
    // Holds quotes, which must be escaped, and a two-byte UTF-8 letter, which must come back byte
    // for byte.
    marker.text = "pump on \"B\" \xC3\xA9";
    marker.source = "mqtt";
    events.push_back(marker);

    CardEvent file;
    file.kind = CardEvent::Kind::kFile;
    file.station = "lab";
    file.utcMicros = kUtc + 3;
    file.file = "lab-20270103T000000Z.h5";
    file.piece = 2;
    file.action = "closed";
    events.push_back(file);

    CardEvent unpublished;
    unpublished.kind = CardEvent::Kind::kUnpublished;
    unpublished.station = "lab";
    unpublished.card = "S1";
    unpublished.utcMicros = kUtc + 4;
    unpublished.fromUtcMicros = kUtc - 10'000'000;
    unpublished.toUtcMicros = kUtc;
    unpublished.firstBlock = 101;
    unpublished.lastBlock = 200;
    events.push_back(unpublished);

    CardEvent broker;
    broker.kind = CardEvent::Kind::kBroker;
    broker.station = "lab";
    broker.utcMicros = kUtc + 5;
    broker.broker = "mqtts://127.0.0.1:8883";
    broker.action = "lost";
    broker.text = "connection lost";
    events.push_back(broker);
    return events;
}

TEST(StationPayloads, EveryEventKindRoundTrips) {
    // In the order of oneEventOfEachKind(); a new kind has to be added at the same place in both.
    const char* names[] = {"gap", "state", "marker", "file", "unpublished", "broker"};
    std::size_t i = 0;
    for (const CardEvent& event : oneEventOfEachKind()) {
        const std::string json = eventJson(event);
        EXPECT_EQ(textOf(objectOf(parseJson(json)), "event"), names[i++]);
        // All fields are compared for every kind, also those the kind does not use, so parseEvent
        // has to leave these at the defaults of a fresh CardEvent.
        const auto back = parseEvent(json);
        ASSERT_TRUE(back) << json;
        EXPECT_EQ(back->kind, event.kind) << json;
        EXPECT_EQ(back->station, event.station) << json;
        EXPECT_EQ(back->card, event.card) << json;
        EXPECT_EQ(back->utcMicros, event.utcMicros) << json;
        EXPECT_EQ(back->fromUtcMicros, event.fromUtcMicros) << json;
        EXPECT_EQ(back->toUtcMicros, event.toUtcMicros) << json;
        EXPECT_EQ(back->cause, event.cause) << json;
        EXPECT_EQ(back->firstBlock, event.firstBlock) << json;
        EXPECT_EQ(back->lastBlock, event.lastBlock) << json;
        EXPECT_EQ(back->health, event.health) << json;
        EXPECT_EQ(back->before, event.before) << json;
        EXPECT_EQ(back->slot, event.slot) << json;
        EXPECT_EQ(back->text, event.text) << json;
        EXPECT_EQ(back->source, event.source) << json;
        EXPECT_EQ(back->file, event.file) << json;
        EXPECT_EQ(back->action, event.action) << json;
        EXPECT_EQ(back->piece, event.piece) << json;
        EXPECT_EQ(back->broker, event.broker) << json;
    }
}

TEST(StationPayloads, AGapSaysItsSpanInTextAndSeconds) {
    // The gap runs from kUtc - 2,500,000 to kUtc - 1 microseconds, so its length is 2,499,999
    // microseconds or 2.499999 s. Its start falls on the day before, which the text has to show.
    const std::string json = eventJson(oneEventOfEachKind()[0]);
    const JsonValue document = parseJson(json);
    const JsonObject& top = objectOf(document);
    EXPECT_EQ(textOf(top, "from_utc"), "2027-01-02T23:59:57.623456Z");
    EXPECT_EQ(textOf(top, "to_utc"), "2027-01-03T00:00:00.123455Z");
    EXPECT_EQ(numberOf(top, "length_s"), 2.499999);
    EXPECT_EQ(textOf(top, "cause"), "gone");
}

TEST(StationPayloads, EventsRefusedWhenIncomplete) {
    const std::string state = eventJson(oneEventOfEachKind()[1]);
    // The round trip above shows that the unedited events are accepted, so each refusal comes from
    // the edit. Times must be whole and within the range a double holds exactly, which 1e300 and
    // -1.5 are not, and each kind insists on its own members, such as a gap on its end.
    const struct {
        const char* what;
        std::string json;
    } cases[] = {
        {"no kind", withMember(state, "event", "")},
        {"an unknown kind", withMember(state, "event", "\"reboot\"")},
        {"a later schema", withMember(state, "schema", "2")},
        {"an unknown state", withMember(state, "state", "\"asleep\"")},
        {"no before", withMember(state, "before", "")},
        {"no time", withMember(state, "time_us", "")},
        {"a time past exact integers", withMember(state, "time_us", "1e300")},
        {"a time not whole", withMember(state, "time_us", "-1.5")},
        {"no slot", withMember(state, "slot", "")},
        {"a gap without its end", withMember(eventJson(oneEventOfEachKind()[0]), "to_us", "")},
        {"blocks as text",
         withMember(eventJson(oneEventOfEachKind()[4]), "first_block", "\"101\"")},
        {"a marker without text", withMember(eventJson(oneEventOfEachKind()[2]), "text", "")},
        {"not an object", "\"gap\""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseEvent(c.json)) << c.what << ": " << c.json;
    }
}

// ---- status, commands, replies

TEST(StationPayloads, Status) {
    const JsonValue online = parseJson(statusJson(true, "", "1.4.0", kUtc));
    const JsonObject& on = objectOf(online);
    EXPECT_EQ(numberOf(on, "schema"), 1);
    EXPECT_EQ(textOf(on, "state"), "online");
    EXPECT_EQ(textOf(on, "version"), "1.4.0");
    EXPECT_EQ(textOf(on, "utc"), "2027-01-03T00:00:00.123456Z");
    EXPECT_EQ(numberOf(on, "time_us"), static_cast<double>(kUtc));
    // An offline status carries the reason it was given, next to the same kind of state text as
    // the online one.
    const JsonValue offline = parseJson(statusJson(false, "connection lost", "1.4.0", kUtc));
    EXPECT_EQ(textOf(objectOf(offline), "state"), "offline");
    EXPECT_EQ(textOf(objectOf(offline), "reason"), "connection lost");
}

TEST(StationPayloads, CommandsTaken) {
    // Starts with a leftover text to show that a successful parse clears it, so a caller can use
    // one string for several commands.
    std::string why = "stale";
    const auto plain = parseCommand(R"({"id":"42","text":"valve open"})", why);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "42");
    EXPECT_EQ(plain->text, "valve open");
    EXPECT_EQ(why, "");
    // Both members are optional, and a missing one reads as an empty text. A member that is
    // present must still be a text: the next test refuses an id of null.
    const auto bare = parseCommand("{}", why);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "");
    EXPECT_EQ(bare->text, "");
    // Both texts are exactly as long as allowed, 64 and 200 bytes. The unknown member is ignored,
    // even though its value is a list.
    const auto longest = parseCommand(R"({"id":")" + std::string(64, 'i') + R"(","text":")" +
                                          std::string(200, 't') + R"(","extra":[1]})",
                                      why);
    ASSERT_TRUE(longest) << why;
    EXPECT_EQ(longest->id.size(), 64U);
    EXPECT_EQ(longest->text.size(), 200U);
    // In the raw string \t stays a JSON escape and becomes a tab only when parsed. A tab is
    // allowed in a command's text, unlike a line break or a zero byte.
    EXPECT_TRUE(parseCommand(R"({"text":"tab\there"})", why));
}

TEST(StationPayloads, CommandsRefusedSayWhy) {
    // The lengths 65 and 201 are one past the limits. The line breaks and the zero byte arrive as
    // JSON escapes, so the one-line rule has to be checked on the decoded text, not on the
    // payload.
    const struct {
        std::string json;
        const char* why;  // a part of the reason
    } cases[] = {
        {"", "not JSON"},
        {"{\"id\":", "not JSON"},
        {"[]", "not a JSON object"},
        {"\"marker\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {R"({"id":42})", "\"id\" is not a text"},
        {R"({"id":null})", "\"id\" is not a text"},
        {R"({"text":["a"]})", "\"text\" is not a text"},
        {R"({"id":")" + std::string(65, 'i') + R"("})", "\"id\" takes at most 64 bytes, not 65"},
        {R"({"text":")" + std::string(201, 't') + R"("})",
         "\"text\" takes at most 200 bytes, not 201"},
        {R"({"text":"two\nlines"})", "\"text\" is one line"},
        {R"({"text":"a\u0000b"})", "\"text\" is one line"},
        {R"({"id":"a\rb"})", "\"id\" is one line"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(parseCommand(c.json, why)) << c.json;
        // Looks for a part of the reason only, so its wording may grow around these pieces.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.json << ": " << why;
    }
}

TEST(StationPayloads, Replies) {
    const JsonValue good = parseJson(replyJson("7", true, "", "lab-20270103T000000Z.h5"));
    const JsonObject& ok = objectOf(good);
    EXPECT_EQ(numberOf(ok, "schema"), 1);
    EXPECT_EQ(textOf(ok, "id"), "7");
    // std::get throws if "ok" is not a boolean, which fails the test, so a 1 or a "true" in its
    // place does not pass.
    EXPECT_TRUE(std::get<bool>(member(ok, "ok").value));
    EXPECT_EQ(textOf(ok, "file"), "lab-20270103T000000Z.h5");
    // The id is given back as it came and may hold any character a command's id may, so its quote
    // has to be escaped in the reply.
    const JsonValue bad = parseJson(replyJson("a\"b", false, "not recording", ""));
    EXPECT_EQ(textOf(objectOf(bad), "id"), "a\"b");
    EXPECT_FALSE(std::get<bool>(member(objectOf(bad), "ok").value));
    EXPECT_EQ(textOf(objectOf(bad), "error"), "not recording");
}

}  // namespace
}  // namespace vorlan::cli::station
