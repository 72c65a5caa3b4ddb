// Which value of a block is which channel, and what its integers mean.
//
// A card sends its channels interleaved: value j of a block (counting its
// values, not the positions that hold none) is channel j % N, for the N
// channels of its layout. A layout names each channel and
// gives it a unit and a linear scale: physical = raw * scale + offset. The
// raw integers are what every recording stores; the physical values are
// derived from them, here and by whoever reads a recording.
//
// A layout file is JSON:
//
//   {"channels": [
//     {"name": "inlet", "unit": "V", "scale": 0.000305, "offset": 0},
//     {"name": "outlet", "unit": "degC", "scale": 0.01, "offset": -40}
//   ]}
//
// where every field but the list itself may be left out (a channel's name
// is then "ch<index>", its unit "", its scale 1 and its offset 0).
#ifndef VORLAN_CLI_CHANNEL_LAYOUT_HPP
#define VORLAN_CLI_CHANNEL_LAYOUT_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace vorlan::cli {

struct ChannelInfo {
    std::string name;
    std::string unit;
    double scale = 1.0;
    double offset = 0.0;
};

// The simulated card's eight channels.
inline constexpr unsigned kDefaultChannels = 8;
// More channels than any layout may have (a count's worth of positions is
// far more than a card interleaves).
inline constexpr unsigned kMostChannels = 4096;

struct ChannelLayout {
    std::vector<ChannelInfo> channels;

    [[nodiscard]] std::size_t size() const { return channels.size(); }
    // The channel of the block's value number `value`, counting its values
    // only (a position that holds none takes no channel).
    [[nodiscard]] std::size_t channelOf(std::size_t value) const { return value % channels.size(); }
    [[nodiscard]] double physical(std::size_t channel, double raw) const {
        return raw * channels[channel].scale + channels[channel].offset;
    }
};

// N channels named ch0..ch<N-1>, unscaled. Throws UsageError for N outside
// 1..kMostChannels.
ChannelLayout plainLayout(unsigned channels);
// Reads a layout file; throws UsageError naming the file and what is wrong
// with it.
ChannelLayout readLayoutFile(const std::string& path);
// Parses a layout from its JSON text; `source` names it in errors.
ChannelLayout parseLayout(const std::string& json, const std::string& source);
// The layout as JSON, in the file's own form (every field written).
std::string layoutJson(const ChannelLayout& layout);

}  // namespace vorlan::cli

#endif
