// A card's values over one second, per channel: minimum, maximum, mean and
// RMS in the channel's unit (raw * scale + offset), and how many values
// each channel had. Value j of a block, counting its values only, is
// channel j % channels, as a recording's layout says.
#ifndef VORLAN_CLI_STATION_CHANNEL_STATS_HPP
#define VORLAN_CLI_STATION_CHANNEL_STATS_HPP

#include <cstdint>
#include <span>
#include <vector>

#include "channel_layout.hpp"

namespace vorlan::cli::station {

struct ChannelFigures {
    uint64_t count = 0;  // values that were written; the others are 0 when it is 0
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double rms = 0;
};

class ChannelStats {
  public:
    explicit ChannelStats(ChannelLayout layout);

    // A block's values (VORLAN_VALUE_UNWRITTEN: a position without a value,
    // which takes no channel: the values after it keep theirs).
    void add(std::span<const int32_t> values);
    // The figures since the last reset, one per channel.
    [[nodiscard]] std::vector<ChannelFigures> figures() const;
    [[nodiscard]] uint64_t values() const { return values_; }        // written values
    [[nodiscard]] uint64_t positions() const { return positions_; }  // all positions
    void reset();                                                    // a new second
    [[nodiscard]] const ChannelLayout& layout() const { return layout_; }

  private:
    struct Sums {
        uint64_t count = 0;
        double minimum = 0;
        double maximum = 0;
        double sum = 0;
        double squares = 0;
    };
    ChannelLayout layout_;
    std::vector<Sums> sums_;
    uint64_t values_ = 0;
    uint64_t positions_ = 0;
};

}  // namespace vorlan::cli::station

#endif
