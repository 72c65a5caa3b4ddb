// The commands a station takes from its broker (vorlan/NAME/cmd/COMMAND),
// gathered in the link's thread and handed to the station's loop, which
// does them and answers each on vorlan/NAME/reply/COMMAND. Who may send
// them is the broker's to decide (its users and ACL); what comes is checked
// here before anything is done.
#ifndef VORLAN_CLI_STATION_STATION_REQUESTS_HPP
#define VORLAN_CLI_STATION_STATION_REQUESTS_HPP

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::cli::station {

// "record-start", "record-stop", "marker".
bool knownCommand(std::string_view command);

struct StationRequest {
    std::string command;
    std::string id;
    std::string text;
    std::string error;  // why it is refused; empty: to be done
};

class StationRequests {
  public:
    explicit StationRequests(std::string station) : station_(std::move(station)) {}

    // A message of the link's, from its thread. One of another topic is
    // left alone; beyond kMostWaiting waiting commands the new ones go.
    void take(const std::string& topic, std::string_view payload);
    std::vector<StationRequest> takeAll();

    static constexpr std::size_t kMostWaiting = 64;

  private:
    std::string station_;
    std::mutex mutex_;
    std::vector<StationRequest> waiting_;
};

}  // namespace vorlan::cli::station

#endif
