// Everything the panel shows, in one place: each card's stream and scope,
// its counters, the sensor's readings and the recording. The reading thread
// hands blocks in; the server's threads take views out. Reading never waits
// for a page: a page that is slow gets fewer updates, never fewer values.
#ifndef VORLAN_PANEL_PANEL_MODEL_HPP
#define VORLAN_PANEL_PANEL_MODEL_HPP

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "block.hpp"
#include "card_stream.hpp"
#include "frequency_view.hpp"
#include "scope.hpp"

namespace vorlan::cli {
class Output;
class RowFormatter;
}  // namespace vorlan::cli

namespace vorlan::panel {

struct CardDescription {
    unsigned slot = 0;
    std::string identity;  // what tells this card from the others (path, serial)
    std::string manufacturer;
    std::string product;
};

struct SensorReading {
    double secondsSinceStart = 0;
    std::string name;
    int32_t result = 0;
    std::array<int32_t, 4> values{};
};

// Which columns and captures a page has been sent.
struct PageCursor {
    std::vector<uint64_t> nextColumn;
    std::vector<uint64_t> captureSeen;
    uint64_t settingsSeen = 0;
    std::size_t sensorSeen = 0;
};

class PanelModel {
  public:
    PanelModel(std::vector<CardDescription> cards, bool simulated, uint32_t count);
    ~PanelModel();

    // From the reading thread.
    void takeBlock(std::size_t card, const cli::Block& block);
    void setCardState(std::size_t card, const std::string& state);
    void takeSensor(const SensorReading& reading);
    // The card is gone (its reader cannot open it), or open again in slot;
    // at: when, on the steady clock in microseconds (as the readers say).
    void cardLost(std::size_t card, uint64_t atMicros);
    void cardBack(std::size_t card, unsigned slot, uint64_t atMicros);

    // From the server.
    void configure(const ScopeSettings& settings);
    void arm();
    [[nodiscard]] ScopeSettings settings() const;
    // Works in what the cards sent since the last tick (about 30 times a
    // second).
    void tick();
    // The update for one page: what it has not seen yet, as one JSON object.
    std::string update(PageCursor& cursor);
    // The card list and counters, as JSON.
    std::string cardsJson();
    // The value of one channel's sample, with where it came from.
    std::optional<std::string> sampleJson(std::size_t card, unsigned channel, uint64_t sample);
    std::optional<std::string> spectrumJson(std::size_t card, unsigned channel,
                                            WindowFunction function);
    // The window on show of one card as CSV: sample, time_s, one column per channel.
    std::optional<std::string> windowCsv(std::size_t card);

    // Recording: every block of every card, in the format of record.
    // Returns an error text, or nothing when it started.
    std::optional<std::string> startRecording(const std::string& path, const std::string& format);
    void stopRecording();
    std::string recordingJson();

    [[nodiscard]] std::size_t cardCount() const { return cards_.size(); }
    [[nodiscard]] unsigned slotOf(std::size_t card) const { return cards_[card]->description.slot; }
    [[nodiscard]] bool simulated() const { return simulated_; }

  private:
    struct Card {
        CardDescription description;
        std::string state = "opening";
        CardStream stream;
        Scope scope;
        uint64_t blocks = 0;
        uint64_t values = 0;
        uint64_t emptyPositions = 0;
        double reports = 0;  // estimated from the kinds' values per report
        int32_t lastResult = 0;
        std::array<int32_t, VORLAN_INFO_SIZE> info{};
        std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
        std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
        // For the measured rates: (seconds, reports) a few seconds back.
        std::deque<std::pair<double, double>> rateHistory;
        unsigned slot = 0;               // where the card is now
        uint64_t lastBlockMicros = 0;    // when its last block came
        std::optional<uint64_t> lostAt;  // since when it is gone
        // The statistics as the pages are sent them, worked out again
        // kStatisticsEvery (or at once for a new capture or new settings).
        std::string statisticsJson;
        double statisticsAt = -1;
        uint64_t statisticsCapture = 0;
        explicit Card(CardDescription card);
    };
    struct Recording;

    [[nodiscard]] double secondsNow() const;
    void putCardsJson(std::string& out);
    void putColumns(std::string& out, const Column& column, unsigned channels) const;
    const std::string& statisticsJson(Card& card, double now);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Card>> cards_;
    bool simulated_;
    uint32_t count_;
    ScopeSettings settings_;
    uint64_t settingsVersion_ = 1;
    std::vector<SensorReading> sensor_;
    std::chrono::steady_clock::time_point start_;
    uint64_t newestBlockMs_ = 0;  // wall clock, for the page's latency

    std::mutex recordingMutex_;  // taken before mutex_ when both are
    std::unique_ptr<Recording> recording_;
};

}  // namespace vorlan::panel

#endif
