// What the panel draws of one card, worked out from its stream the way a
// scope does: a window of each channel reduced to pixel columns (the least
// and the greatest sample of each column, so that no spike is lost), holes
// as gaps, the statistics over the window, and the trigger.
#ifndef VORLAN_PANEL_SCOPE_HPP
#define VORLAN_PANEL_SCOPE_HPP

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "card_stream.hpp"

namespace vorlan::panel {

enum class TriggerMode { kOff, kAuto, kNormal, kSingle };
enum class TriggerEdge { kRising, kFalling };

std::optional<TriggerMode> parseTriggerMode(std::string_view name);
std::string_view triggerModeName(TriggerMode mode);

struct TriggerSettings {
    TriggerMode mode = TriggerMode::kOff;
    TriggerEdge edge = TriggerEdge::kRising;
    unsigned channel = 0;
    double level = 32768;
    double preTrigger = 0.1;  // the share of the window before the trigger, 0 to 1
};

struct ScopeSettings {
    unsigned channels = 8;     // N: value j belongs to channel j % N
    double windowSeconds = 5;  // 1 to 60
    double sampleRate = 3000;  // samples per second of one channel
    unsigned columns = 1000;   // pixel columns of the plot
    TriggerSettings trigger;

    [[nodiscard]] uint64_t windowSamples() const;
};

// One pixel column: for every channel the least and the greatest sample,
// their sum and sum of squares (for the statistics), and whether a hole
// lies inside it.
struct Column {
    uint64_t firstSample = 0;  // of every channel
    // When its first and its last sample were taken, on the run's clock
    // (the stream's times; the sample number over the rate where the
    // stream has none).
    double seconds = 0;
    double lastSeconds = 0;
    std::vector<int32_t> least, greatest;
    std::vector<double> sum, squares;
    uint32_t samples = 0;  // per channel
    bool gap = false;
};

struct ChannelStatistics {
    int32_t least = 0, greatest = 0;
    double mean = 0, rms = 0;
    uint64_t samples = 0;
};

// A window to draw: the running view's newest columns, or a whole
// triggered capture.
struct ScopeWindow {
    bool capture = false;
    std::vector<ChannelStatistics>
        statistics;  // over the whole capture  // a triggered (or auto) capture, replacing the last
    uint64_t captureNumber = 0;
    std::optional<uint64_t> triggerSample;  // where the trigger fired, in a capture
    uint64_t samplesPerColumn = 1;
    std::vector<Column> columns;
};

class Scope {
  public:
    Scope() = default;

    // New settings: the running view starts again from the samples kept.
    void configure(const ScopeSettings& settings, const CardStream& stream);
    [[nodiscard]] const ScopeSettings& settings() const { return settings_; }

    // Works in what the stream gained since the last call.
    void advance(const CardStream& stream);

    // The running view's columns from column index `from` on (absolute
    // column numbers: column c covers samples c*b to c*b+b-1).
    [[nodiscard]] uint64_t firstColumn() const { return firstColumn_; }
    [[nodiscard]] uint64_t endColumn() const { return firstColumn_ + running_.size(); }
    [[nodiscard]] uint64_t samplesPerColumn() const { return samplesPerColumn_; }
    [[nodiscard]] const std::deque<Column>& runningColumns() const { return running_; }

    // The last capture (triggered modes), if any.
    [[nodiscard]] const std::optional<ScopeWindow>& capture() const { return capture_; }
    // Single mode: armed until a capture, armed again by arm().
    void arm() { armed_ = true; }
    [[nodiscard]] bool armed() const { return armed_; }

    // The statistics of each channel over the window on show: the capture
    // in a triggered mode, else the running view's last window.
    [[nodiscard]] std::vector<ChannelStatistics> statistics() const;

    // Samples of every channel that are whole in the stream.
    [[nodiscard]] static uint64_t wholeSamples(const CardStream& stream, unsigned channels);
    [[nodiscard]] static uint64_t firstWholeSample(const CardStream& stream, unsigned channels);

    // Running columns are summed up kChunkColumns at a time as they come,
    // so the statistics of a window of a few thousand columns, asked for
    // by every page at every update, add up a few dozen chunks and the
    // columns at the two ends.
    static constexpr uint64_t kChunkColumns = 64;

  private:
    [[nodiscard]] Column makeColumn(const CardStream& stream, uint64_t firstSample,
                                    uint64_t samples) const;
    void searchTrigger(const CardStream& stream, uint64_t endSample);

    ScopeSettings settings_;
    uint64_t samplesPerColumn_ = 1;
    uint64_t firstColumn_ = 0;
    std::deque<Column> running_;
    // chunks_[i] sums up the running columns (firstChunk_ + i) * kChunkColumns
    // onwards, kChunkColumns of them; only chunks whose every column came.
    std::deque<Column> chunks_;
    uint64_t firstChunk_ = 0;
    // Trigger state
    uint64_t searchedTo_ = 0;  // samples before this were searched
    std::optional<uint64_t> pendingTrigger_;
    uint64_t lastShownEnd_ = 0;  // end sample of the last capture shown
    bool armed_ = true;
    std::optional<ScopeWindow> capture_;
    uint64_t captures_ = 0;
};

}  // namespace vorlan::panel

#endif
