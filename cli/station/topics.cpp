/*
 * Builds a station's topic strings and takes them apart again. The builders append to a common
 * prefix; the card builder escapes the identity, while station and command names go in as given,
 * so callers pass names already valid. parseTopic splits at '/', checks the root and station, then
 * tries status, command and reply, and last a card, undoing the identity's escapes. Both
 * directions read the same table of card topic words, so a word added there is built and parsed
 * alike.
 */
#include "topics.hpp"

#include <array>
#include <utility>
#include <vector>

namespace vorlan::cli::station {

namespace {

constexpr std::size_t kMostStationName = 64;

// The characters a topic level does not hold as they are, and their
// escapes. '%' comes first: it starts every escape. '.' and ' ' are
// MQTT's own, but a NATS cluster serving MQTT refuses a topic that holds
// them (its subjects are made of dot-separated words).
constexpr std::array<std::pair<char, std::string_view>, 6> kEscapes = {{
    {'%', "%25"},
    {'/', "%2F"},
    {'+', "%2B"},
    {'#', "%23"},
    {'.', "%2E"},
    {' ', "%20"},
}};

constexpr std::array<std::pair<CardTopic, std::string_view>, 4> kCardTopics = {{
    {CardTopic::kMeta, "meta"},
    {CardTopic::kStats, "stats"},
    {CardTopic::kEvents, "events"},
    {CardTopic::kData, "data"},
}};

// Takes both letter cases although topicLevel writes capitals: "%2f" and "%2F" both decode to '/'.
// The -1 lets cardIdentity refuse the level.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Ends in '/', so callers append the next level directly: station "lab" gives "vorlan/lab/".
std::string prefix(std::string_view station) {
    std::string out(kTopicRoot);
    out += '/';
    out += station;
    out += '/';
    return out;
}

// The topic's levels, split at '/'.
std::vector<std::string_view> levels(std::string_view topic) {
    // The views point into the topic's own characters and must not outlive them. Empty levels are
    // kept: "a//b" gives "a", "" and "b", and an empty topic gives one empty level.
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = topic.find('/', from);
        if (slash == std::string_view::npos) {
            out.push_back(topic.substr(from));
            return out;
        }
        out.push_back(topic.substr(from, slash - from));
        from = slash + 1;
    }
}

// A command's name: the level after cmd/ or reply/, not empty, no wildcard.
bool validCommand(std::string_view name) {
    // A '/' needs no test here, since the name is already one level from the split.
    return !name.empty() && name.find_first_of("+#") == std::string_view::npos;
}

}  // namespace

bool validStationName(std::string_view name) {
    if (name.empty() || name.size() > kMostStationName) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

std::string topicLevel(std::string_view identity) {
    std::string out;
    // The least size needed; each escape adds two characters more.
    out.reserve(identity.size());
    for (const char c : identity) {
        bool escaped = false;
        for (const auto& [plain, escape] : kEscapes) {
            if (c == plain) {
                out += escape;
                escaped = true;
                break;
            }
        }
        if (!escaped) {
            out += c;
        }
    }
    // A card named like the commands' levels would read as a command or an
    // answer: its first letter is escaped too.
    if (out == "cmd" || out == "reply") {
        // 'c' is 0x63, so "cmd" becomes "%63md". An identity that is literally "%63md" becomes
        // "%2563md", so the two stay apart.
        constexpr std::string_view kHex = "0123456789ABCDEF";
        const auto first = static_cast<unsigned char>(out[0]);
        out.replace(0, 1, {'%', kHex[first >> 4U], kHex[first & 0xFU]});
    }
    return out;
}

std::optional<std::string> cardIdentity(std::string_view level) {
    std::string out;
    out.reserve(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const char c = level[i];
        // An unescaped '.' or ' ' is let through, though topicLevel would escape it.
        if (c == '/' || c == '+' || c == '#') {
            return std::nullopt;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must lie inside the level: "%2" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= level.size()) {
            return std::nullopt;
        }
        const int high = hexDigit(level[i + 1]);
        const int low = hexDigit(level[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string_view cardTopicName(CardTopic topic) {
    for (const auto& [known, name] : kCardTopics) {
        if (known == topic) {
            return name;
        }
    }
    // Reached just for a value outside the table, which holds all four enumerators.
    return "meta";
}

std::string statusTopic(std::string_view station) {
    return prefix(station) + "status";
}

std::string cardTopic(std::string_view station, std::string_view identity, CardTopic topic) {
    std::string out = prefix(station) + topicLevel(identity);
    out += '/';
    out += cardTopicName(topic);
    return out;
}

std::string commandTopic(std::string_view station, std::string_view command) {
    std::string out = prefix(station) + "cmd/";
    out += command;
    return out;
}

std::string replyTopic(std::string_view station, std::string_view command) {
    std::string out = prefix(station) + "reply/";
    out += command;
    return out;
}

std::optional<ParsedTopic> parseTopic(std::string_view topic) {
    const std::vector<std::string_view> parts = levels(topic);
    // The count is tested first, because parts[0] and parts[1] are read in the same condition.
    if (parts.size() < 3 || parts.size() > 4 || parts[0] != kTopicRoot ||
        !validStationName(parts[1])) {
        return std::nullopt;
    }
    ParsedTopic parsed;
    parsed.station = std::string(parts[1]);
    if (parts.size() == 3) {
        if (parts[2] != "status") {
            return std::nullopt;
        }
        parsed.kind = ParsedTopic::Kind::kStatus;
        return parsed;
    }
    // Tested before the card words: vorlan/lab/cmd/stats is the command "stats", not the
    // statistics of a card "cmd". Such a card arrives as %63md and goes on to the loop below.
    if (parts[2] == "cmd" || parts[2] == "reply") {
        if (!validCommand(parts[3])) {
            return std::nullopt;
        }
        parsed.kind = parts[2] == "cmd" ? ParsedTopic::Kind::kCommand : ParsedTopic::Kind::kReply;
        parsed.command = std::string(parts[3]);
        return parsed;
    }
    for (const auto& [what, name] : kCardTopics) {
        if (parts[3] == name) {
            // An empty identity, as in vorlan/lab//stats, is refused like a malformed escape.
            auto identity = cardIdentity(parts[2]);
            if (!identity || identity->empty()) {
                return std::nullopt;
            }
            parsed.kind = ParsedTopic::Kind::kCard;
            parsed.card = std::move(*identity);
            parsed.what = what;
            return parsed;
        }
    }
    return std::nullopt;
}

}  // namespace vorlan::cli::station
