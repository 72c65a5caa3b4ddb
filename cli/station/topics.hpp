// The topics a station publishes under, and what a topic names.
//
// Everything of station NAME is under vorlan/NAME/: its status, each card's
// meta, stats, events and data under vorlan/NAME/CARD/, commands under
// vorlan/NAME/cmd/ and their answers under vorlan/NAME/reply/. A card is
// named by its identity (its serial number, or its path when it has none),
// escaped so that it is one topic level that no wildcard matches.
#ifndef VORLAN_CLI_STATION_TOPICS_HPP
#define VORLAN_CLI_STATION_TOPICS_HPP

#include <optional>
#include <string>
#include <string_view>

namespace vorlan::cli::station {

inline constexpr std::string_view kTopicRoot = "vorlan";

// A station's name: 1 to 64 of A-Z, a-z, 0-9, '_', '-'. (No '.': a NATS
// cluster serving MQTT refuses a topic that holds one.)
bool validStationName(std::string_view name);

// A card's identity as one topic level: '%' as %25, '/' as %2F, '+' as
// %2B, '#' as %23, and the first letter of "cmd" and "reply" escaped (%63md,
// %72eply) so that no card's level reads as the commands'; the reverse of
// cardIdentity.
std::string topicLevel(std::string_view identity);
// The identity a topic level names (%XX undone); none for a malformed one.
std::optional<std::string> cardIdentity(std::string_view level);

// What a card's topic carries.
enum class CardTopic { kMeta, kStats, kEvents, kData };
std::string_view cardTopicName(CardTopic topic);  // "meta", "stats", "events", "data"

std::string statusTopic(std::string_view station);
std::string cardTopic(std::string_view station, std::string_view identity, CardTopic topic);
std::string commandTopic(std::string_view station, std::string_view command);
std::string replyTopic(std::string_view station, std::string_view command);

// A topic taken apart: vorlan/STATION/status, vorlan/STATION/CARD/WHAT,
// vorlan/STATION/cmd/COMMAND or vorlan/STATION/reply/COMMAND.
struct ParsedTopic {
    enum class Kind { kStatus, kCard, kCommand, kReply };
    Kind kind = Kind::kStatus;
    std::string station;
    std::string card;     // kCard: the identity, unescaped
    CardTopic what{};     // kCard
    std::string command;  // kCommand, kReply
};
std::optional<ParsedTopic> parseTopic(std::string_view topic);

}  // namespace vorlan::cli::station

#endif
