/*
 * Turns command messages into requests, checked as they arrive and queued under a mutex until
 * another thread takes them all at once. A refused command is queued like a good one, with its
 * error set, so that it can be answered too.
 */
#include "station_requests.hpp"

#include <array>
#include <utility>

#include "station_payloads.hpp"
#include "topics.hpp"

namespace vorlan::cli::station {

namespace {

constexpr std::array<std::string_view, 3> kCommands = {"record-start", "record-stop", "marker"};

}  // namespace

bool knownCommand(std::string_view command) {
    for (const std::string_view known : kCommands) {
        if (known == command) {
            return true;
        }
    }
    return false;
}

void StationRequests::take(const std::string& topic, std::string_view payload) {
    const std::optional<ParsedTopic> parsed = parseTopic(topic);
    if (!parsed || parsed->kind != ParsedTopic::Kind::kCommand || parsed->station != station_) {
        return;
    }
    StationRequest request;
    request.command = parsed->command;
    // The payload of an unknown command is not parsed, so its request carries no id.
    if (!knownCommand(request.command)) {
        // Answered too, on the reply topic of what was asked.
        request.error = "no such command: the commands are record-start, record-stop, marker";
    } else {
        std::string why;
        const std::optional<CommandRequest> command = parseCommand(payload, why);
        if (!command) {
            request.error = why;
        } else {
            request.id = command->id;
            request.text = command->text;
            if (request.command == "marker" && request.text.empty()) {
                request.error = "a marker needs its text";
            }
        }
    }
    // Locked only now, so parsing never holds up takeAll().
    const std::lock_guard lock(mutex_);
    if (waiting_.size() < kMostWaiting) {
        waiting_.push_back(std::move(request));
    }
}

std::vector<StationRequest> StationRequests::takeAll() {
    const std::lock_guard lock(mutex_);
    // Leaves an empty queue behind, so each request is handed out once, in order of arrival.
    return std::exchange(waiting_, {});
}

}  // namespace vorlan::cli::station
