// Command line of vorlan-vcard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vcard {

enum class StreamShape { kAcquisition, kSensor, kMarker, kBadCrc, kOther };

// What runs when no option says otherwise; the usage text shows these
// defaults from here.
struct CliOptions {
    StreamShape shape = StreamShape::kAcquisition;
    std::uint8_t kind = 20;   // record kind, or sensor kind with --sensor
    double rate = 1000;       // reports per second
    std::uint64_t count = 0;  // reports per connection; 0 streams without end
    std::string name = "vorlan vcard";
    std::string serial = "VCARD-0001";
    std::uint64_t silentAfter = 0;  // go silent after every this many reports; 0 never
    std::uint32_t silentMs = 1500;  // for this long
    std::uint64_t unplugAfter = 0;  // unplug after this many reports; 0 never
    std::optional<std::uint32_t> replugMs;
    bool help = false;
};

// Reads every argument before any of them takes effect, so that a mistake
// anywhere stops the program before it plugs a card in. Throws
// std::invalid_argument with a message for the user.
CliOptions ParseCliOptions(int argc, char** argv);

// The --help text, made from the same table the parser reads.
std::string CliUsage();

}  // namespace vcard
