// What vorlan collect makes of the messages of many stations: each
// station's cards written to HDF5 in the layout of a station's own files
// (docs/recording-layout.md), one file per card and station run, under
// OUT/STATION/CARD-STAMP.h5 (CARD: the card's topic level, STAMP: the
// run's start in UTC), and a table of what each card is doing.
//
// Each block is written once, at its number: a message the broker delivers
// again (QoS 1 does, after a reconnection) holds blocks already written and
// they are left out. A block that does not follow the last one written
// waits up to kReorderMicros for those before it, which a broker may
// deliver late (sent again after a reconnection, behind newer ones). Blocks that never came (a
// broker down while the station could not publish) are a gap of cause "not-received" from the block
// before them to the block after, and the block numbers in the block table skip them, exactly as
// many as the frame numbers say.
//
// Not thread-safe: the caller calls it from one thread at a time.
#ifndef VORLAN_CLI_STATION_COLLECTOR_HPP
#define VORLAN_CLI_STATION_COLLECTOR_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_events.hpp"

namespace vorlan::cli::station {

struct CardMeta;
struct DataBatch;
struct DataBlock;

// A line of the live table.
struct CollectedCard {
    std::string station;
    std::string card;   // identity
    std::string state;  // the card's (from its stats and events), or "offline"
    double reportsPerSecond = 0;
    int64_t lastSeenUtcMicros = 0;  // the last message of it
    uint64_t blocks = 0;            // written to its file
    uint64_t missingBlocks = 0;     // blocks that never came
    std::string file;               // its file now, under the folder
};

class Collector {
  public:
    // How long a block waits for the blocks before it, by default.
    static constexpr int64_t kReorderMicros = 5'000'000;

    // stations: only these (none: every station seen). reorderMicros: how
    // long a block that does not follow the last one written waits for
    // the blocks before it (they may come late, out of order) before it is
    // written after a gap.
    Collector(std::filesystem::path out, std::vector<std::string> stations,
              int64_t reorderMicros = kReorderMicros);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    ~Collector();  // finishes every file

    // A message of the broker's. nowUtcMicros: when it came.
    void message(std::string_view topic, std::string_view payload, int64_t nowUtcMicros);
    // Writes out what the files took (call a few times a second).
    void flush();
    // Writes out and closes every file.
    void finish();

    [[nodiscard]] std::vector<CollectedCard> table() const;
    // The stations seen and their status ("online", "offline"), by name.
    [[nodiscard]] std::map<std::string, std::string> stations() const;
    // A message that could not be used (malformed, no meta yet beyond what
    // is kept): counted, never fatal.
    [[nodiscard]] uint64_t dropped() const { return dropped_; }
    // From a block's return at its station to its taking here (both wall
    // clocks: on different hosts as close as the hosts' clocks agree), over
    // the blocks taken so far: "median M ms, 99th percentile P ms over N
    // blocks". The file writes what it took out within
    // Hdf5Recording::kWriteEveryMicros of the next flush().
    [[nodiscard]] std::string latencyText() const;
    // The last error writing a file, for the terminal.
    [[nodiscard]] const std::string& lastError() const { return lastError_; }

  private:
    struct Card;
    Card& cardOf(const std::string& station, const std::string& identity);
    void meta(Card& card, std::string_view payload);
    void data(Card& card, std::string_view payload);
    void event(Card& card, std::string_view payload);
    void stats(Card& card, std::string_view payload);
    void status(const std::string& station, std::string_view payload);
    void open(Card& card, const CardMeta& meta);
    void write(Card& card, const DataBatch& batch);
    // Writes the waiting blocks that follow the last one written, and any
    // that waited reorderMicros_ (all of them when all).
    void release(Card& card, int64_t nowUtcMicros, bool all);
    void writeBlock(Card& card, const DataBlock& block);
    void close(Card& card);
    // Runs a write of card's file; a failure stops that file alone.
    template <typename Write>
    void guarded(Card& card, Write&& write);

    std::filesystem::path out_;
    int64_t reorderMicros_;
    std::vector<std::string> wanted_;
    std::map<std::string, std::string> status_;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Card>> cards_;
    uint64_t dropped_ = 0;
    // Blocks taken by their delay, in whole milliseconds (the last bucket:
    // that long or longer).
    std::vector<uint64_t> latency_ = std::vector<uint64_t>(60'001);
    std::string lastError_;
    // Bytes of data held for runs whose meta has not come, over all cards.
    std::size_t keptBytes_ = 0;
};

}  // namespace vorlan::cli::station

#endif
