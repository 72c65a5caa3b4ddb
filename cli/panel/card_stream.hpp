// One card's value stream as the panel keeps it: the values of the last
// blocks, the holes between them, and where each value came from.
//
// The panel splits a card's values into channels by a number the user sets:
// value j of the stream (counting values only; a position without a value
// is a hole, not a value) belongs to channel j % N and is that channel's
// sample j / N. On the simulated card, with N = 8, that is the card's own
// layout; a marker report is a hole that moves no channel.
#ifndef VORLAN_PANEL_CARD_STREAM_HPP
#define VORLAN_PANEL_CARD_STREAM_HPP

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorlan::panel {

// Where a value of the stream came from: the block (counted from 1, as
// record numbers it) and the position in that block.
struct ValueOrigin {
    uint64_t block = 0;
    uint32_t position = 0;
};

class CardStream {
  public:
    // capacity: the most values kept; older ones are dropped. The room for
    // them is taken (and written) at once, so the panel's memory is the
    // same from its first minute to its last.
    explicit CardStream(std::size_t capacity);

    // A block's positions as the tool hands them on: VORLAN_VALUE_UNWRITTEN
    // where a position holds no value.
    void append(uint64_t blockNumber, std::span<const int32_t> positions);
    // The same, with the time its values span on the run's clock (seconds
    // since the panel started): the first value just after startSeconds,
    // the last at endSeconds, the others evenly between.
    void append(uint64_t blockNumber, std::span<const int32_t> positions, double startSeconds,
                double endSeconds);
    // The line breaks before the next value (a time without values, a
    // silence), as a hole does, though no position was empty.
    void breakLine();

    // Values [begin(), end()) are kept; end() counts every value appended.
    [[nodiscard]] uint64_t begin() const { return end_ > capacity_ ? end_ - capacity_ : 0; }
    [[nodiscard]] uint64_t end() const { return end_; }
    [[nodiscard]] int32_t value(uint64_t index) const { return ring_[index % capacity_]; }

    // True when a hole stands before one of the values first to last.
    [[nodiscard]] bool holeBefore(uint64_t first, uint64_t last) const;
    // Holes counted over the stream so far (positions without a value).
    [[nodiscard]] uint64_t holePositions() const { return holePositions_; }

    [[nodiscard]] std::optional<ValueOrigin> origin(uint64_t index) const;
    // When a value kept was taken, on the run's clock; none for values
    // appended without a time.
    [[nodiscard]] std::optional<double> secondsOf(uint64_t index) const;

    // A copy of the newest values (at most `values` of them), at the same
    // value numbers, with their holes, blocks and times: what a scope is
    // built from away from the stream that goes on growing.
    [[nodiscard]] CardStream newest(std::size_t values) const;

  private:
    struct TimedSpan {
        uint64_t firstValue;
        uint64_t endValue;
        double startSeconds;
        double endSeconds;
    };
    struct BlockSpan {
        uint64_t number;
        uint64_t firstValue;          // value index of its first value
        std::vector<uint32_t> holes;  // positions without a value, in order
    };
    void dropOldest();

    std::size_t capacity_;
    std::vector<int32_t> ring_;  // value i at i % capacity_
    uint64_t end_ = 0;
    std::deque<uint64_t> holes_;  // value index each hole stands before, in order
    uint64_t holePositions_ = 0;
    std::deque<BlockSpan> blocks_;
    std::deque<TimedSpan> times_;
};

// A card's reports a second, measured over time: the reports of the last
// few seconds' blocks over the time they took (a straight line fitted to
// the reports so far against each block's time), on the reader's own clock
// (each block's elapsed time), not the time the panel got them, which
// comes in bursts. A block's reports are its values over the values a
// report of its kind carries, and its positions without a value before
// its last value (marker reports, rejected reports); the positions after
// the last value of a block whose third read failed were never reached,
// and are no reports.
class ReportRate {
  public:
    // result, kind (the info's last field), elapsedMicros and positions as
    // the block gives them.
    void add(int32_t result, int32_t kind, uint64_t elapsedMicros,
             std::span<const int32_t> positions);
    // From the next block on (a card that went silent or away).
    void restart() { history_.clear(); }
    [[nodiscard]] double perSecond() const;
    // The reports a block of these positions stands for.
    [[nodiscard]] static double reportsOf(int32_t result, int32_t kind,
                                          std::span<const int32_t> positions);

  private:
    static constexpr uint64_t kSpanMicros = 5'000'000;
    double reports_ = 0;
    std::deque<std::pair<uint64_t, double>> history_;  // (elapsed, reports so far)
};

}  // namespace vorlan::panel

#endif
