// What a recording holds, written with it so that the file says so
// without the command line that made it: the cards, the count, the
// channel layout, the start in UTC and the tool's version.
#ifndef VORLAN_CLI_RECORDING_DESCRIPTION_HPP
#define VORLAN_CLI_RECORDING_DESCRIPTION_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "channel_layout.hpp"

namespace vorlan::cli {

// What a format is told of a card, in the run's order.
struct RecordedCard {
    std::string name;   // its identity, as the recording names it
    unsigned slot = 0;  // at the start
    std::string serial;
    std::string path;
    std::string manufacturer;
    std::string product;
};

struct RecordingDescription {
    std::vector<RecordedCard> cards;
    uint32_t count = 0;  // positions a block asks for
    ChannelLayout layout;
    std::string version;  // vorlan's
    // When the recording (this file of it, when it rotates) began: its
    // first block's return, or the moment it was started when no block
    // came before the file was made.
    int64_t startUtcMicros = 0;
    // 1 for the first file of a recording, counting up as it rotates.
    unsigned piece = 1;
};

}  // namespace vorlan::cli

#endif
