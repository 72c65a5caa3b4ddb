// What the panel shows, in one place: each card's stream and scope, its
// counters and its state, and the sensor's readings. It is one output of
// the run of the cards (run_output.hpp): the run's thread hands blocks,
// gaps and state changes in; the server's threads take views out
// (panel_views.cpp). Whatever a view needs is taken under the lock in
// bounded time (a copy of the values at most) and worked out after it, so
// a page never holds up the run for long, and the run never waits for the
// page: a page that is slow gets fewer updates, never fewer values.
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
#include <string_view>
#include <vector>

#include "card_stream.hpp"
#include "channel_layout.hpp"
#include "frequency_view.hpp"
#include "run_output.hpp"
#include "scope.hpp"

namespace vorlan::panel {

struct CardDescription {
    unsigned slot = 0;
    std::string identity;  // what tells this card from the others (serial, or path)
    std::string manufacturer;
    std::string product;
};

struct SensorReading {
    double secondsSinceStart = 0;
    std::string name;
    int32_t result = 0;
    std::array<int32_t, 4> values{};
};

// Samples [from, to) of every channel: what a page has on screen.
struct SampleSpan {
    uint64_t from = 0;
    uint64_t to = 0;
};

// Which columns and captures a page has been sent.
struct PageCursor {
    std::vector<uint64_t> nextColumn;
    std::vector<uint64_t> captureSeen;
    uint64_t settingsSeen = 0;
    std::size_t sensorSeen = 0;
    uint64_t markersSeen = 0;  // markers counted over the run
};

// A user's note on the run's clock, as the plots show it.
struct PanelMarker {
    double seconds = 0;
    std::string text;
    std::string source;
};

class PanelModel final : public cli::RunOutput {
  public:
    PanelModel(std::vector<CardDescription> cards, bool simulated, uint32_t count);

    // Before the run: the channels the page starts with, and whether a
    // layout names them (names, units and scales on the page; the values
    // stay raw everywhere else).
    void useLayout(cli::ChannelLayout layout, bool named);
    // The layout in use (set before the run starts; read without the lock).
    [[nodiscard]] const cli::ChannelLayout& layout() const { return layout_; }

    // From the run's thread.
    void block(const cli::RunBlock& block) override;
    void gap(const cli::RunGap& gap) override;
    void stateChanged(const cli::StateChange& change) override;
    void marker(const cli::RunMarker& marker) override;
    // From the sensor's thread.
    void takeSensor(const SensorReading& reading);
    // Where each card is now, as a search of the tool's own finds them
    // (none: not among the cards).
    void cardsAt(const std::vector<std::optional<unsigned>>& slots);

    // From the server.
    void configure(const ScopeSettings& settings);
    void arm();
    [[nodiscard]] ScopeSettings settings() const;
    // Works in what the cards sent since the last tick (about 30 times a
    // second).
    void tick();
    // The update for one page: what it has not seen yet, as one JSON object.
    std::string update(PageCursor& cursor);
    // The card list, counters and settings, as JSON; recording: the
    // recording's own JSON ("null" when none runs).
    std::string cardsJson(const std::string& recording);
    // The value of one channel's sample, with where it came from.
    std::optional<std::string> sampleJson(std::size_t card, unsigned channel, uint64_t sample);
    std::optional<std::string> spectrumJson(std::size_t card, unsigned channel,
                                            WindowFunction function);
    // One card's samples as CSV: sample, time_s, one column per channel.
    // span: the samples a page has on screen (paused, captured or live);
    // none when they are no longer all kept. Without a span: the window
    // the panel shows now.
    std::optional<std::string> windowCsv(std::size_t card,
                                         std::optional<SampleSpan> span = std::nullopt);

    // The card an identity names, as the page and its requests name cards.
    [[nodiscard]] std::optional<std::size_t> cardNamed(std::string_view identity) const;
    [[nodiscard]] std::size_t cardCount() const { return cards_.size(); }
    [[nodiscard]] const std::string& identityOf(std::size_t card) const {
        return cards_[card]->description.identity;
    }
    [[nodiscard]] bool simulated() const { return simulated_; }

  private:
    struct Card {
        CardDescription description;
        cli::CardHealth health = cli::CardHealth::kOpening;
        uint64_t healthSince = 0;  // on the steady clock, as the run gives it
        int exitCode = 0;          // a dead reader's
        CardStream stream;
        Scope scope;
        uint64_t blocks = 0;
        uint64_t values = 0;
        uint64_t emptyPositions = 0;
        int32_t lastResult = 0;
        std::array<int32_t, VORLAN_INFO_SIZE> info{};
        std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
        std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
        ReportRate rate;
        // The run's clock at the end of the card's last block (seconds
        // since the panel started), and whether its line broke since.
        std::optional<double> clockEnd;
        bool lineBroken = false;
        unsigned slot = 0;  // where the card is now
        // The statistics as the pages are sent them, worked out again
        // kStatisticsEvery (or at once for a new capture or new settings).
        std::string statisticsJson;
        double statisticsAt = -1;
        uint64_t statisticsCapture = 0;
        explicit Card(CardDescription card);
    };

    [[nodiscard]] double secondsNow() const;
    [[nodiscard]] double secondsAt(uint64_t steadyMicros) const;
    void breakLines(Card& card);
    void putCardsJson(std::string& out);
    void putColumns(std::string& out, const Column& column, unsigned channels) const;
    const std::string& statisticsJson(Card& card, double now);

    mutable std::mutex mutex_;
    std::mutex configuring_;  // taken before mutex_
    std::vector<std::unique_ptr<Card>> cards_;
    bool simulated_;
    uint32_t count_;
    ScopeSettings settings_;
    uint64_t settingsVersion_ = 1;
    cli::ChannelLayout layout_ = cli::plainLayout(cli::kDefaultChannels);
    bool layoutNamed_ = false;
    std::vector<SensorReading> sensor_;
    std::deque<PanelMarker> markers_;
    uint64_t markerCount_ = 0;  // markers over the run; the first kept is markerCount_ - size
    std::chrono::steady_clock::time_point start_;
    uint64_t startMicros_;        // start_ on the run's clock
    double newestSeconds_ = 0;    // the end of the newest block of any card
    uint64_t newestBlockMs_ = 0;  // wall clock, for the page's latency
};

}  // namespace vorlan::panel

#endif
