#include "panel_model.hpp"

#include <algorithm>

#include "record_kinds.hpp"
#include "steady_clock.hpp"

namespace vorlan::panel {

namespace {

// About 87 s of the simulated card's 24000 values a second: the longest
// window (60 s) of any card that sends up to that.
constexpr std::size_t kValuesKept = std::size_t{1} << 21;
constexpr std::size_t kSensorKept = 1800;  // an hour at one reading every 2 s
constexpr std::size_t kMarkersKept = 1000;
// A block that ends later than this after the card's block before, beyond
// the time its values take at the rate set, follows a spell without values:
// its line breaks there.
constexpr double kLateSeconds = 0.25;

}  // namespace

PanelModel::Card::Card(CardDescription card)
    : description(std::move(card)),
      healthSince(cli::steadyMicros()),
      stream(kValuesKept),
      slot(description.slot) {}

PanelModel::PanelModel(std::vector<CardDescription> cards, bool simulated, uint32_t count)
    : simulated_(simulated),
      count_(count),
      start_(std::chrono::steady_clock::now()),
      startMicros_(cli::steadyMicros()) {
    for (CardDescription& card : cards) {
        cards_.push_back(std::make_unique<Card>(std::move(card)));
    }
    for (auto& card : cards_) {
        card->scope.configure(settings_, card->stream);
    }
}

void PanelModel::useLayout(cli::ChannelLayout layout, bool named) {
    ScopeSettings settings = this->settings();
    settings.channels = static_cast<unsigned>(layout.size());
    {
        const std::lock_guard lock(mutex_);
        layout_ = std::move(layout);
        layoutNamed_ = named;
    }
    configure(settings);
}

// Seconds since the model was built: the one time base for the rate history, the sensor readings,
// the age of the statistics and the time in each update.
double PanelModel::secondsNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double PanelModel::secondsAt(uint64_t steadyMicros) const {
    return (static_cast<double>(steadyMicros) - static_cast<double>(startMicros_)) / 1e6;
}

std::optional<std::size_t> PanelModel::cardNamed(std::string_view identity) const {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i]->description.identity == identity) {
            return i;
        }
    }
    return std::nullopt;
}

void PanelModel::block(const cli::RunBlock& run) {
    const cli::Block& block = run.block;
    const std::lock_guard lock(mutex_);
    Card& card = *cards_[run.card];
    uint64_t written = 0;
    for (const int32_t value : block.values) {
        written += cli::isWritten(value) ? 1 : 0;
    }
    // Every card on one clock, the run's: a block's values end when its
    // call returned and follow on from the card's block before, unless a
    // spell without values lay between (then they span the time they take
    // at the rate set, and the line breaks): cards never drift apart, and
    // a silence is a gap in time, not closed up.
    const double end = secondsAt(run.atMicros);
    const double takes = static_cast<double>(written) /
                         (settings_.sampleRate * static_cast<double>(settings_.channels));
    const bool follows = card.clockEnd && !card.lineBroken && end >= *card.clockEnd &&
                         end - *card.clockEnd <= 3 * takes + kLateSeconds;
    double start = follows ? *card.clockEnd : end - takes;
    if (card.clockEnd) {
        start = std::max(start, *card.clockEnd);
        if (!follows && written > 0) {
            card.stream.breakLine();
        }
    }
    card.stream.append(block.number, block.values, start, end);
    card.clockEnd = std::max(end, card.clockEnd.value_or(end));
    card.lineBroken = false;
    newestSeconds_ = std::max(newestSeconds_, end);
    ++card.blocks;
    const uint64_t empty = block.values.size() - written;
    card.values += written;
    card.emptyPositions += empty;
    card.rate.add(block.result, block.info[4], block.elapsedMicros, block.values);
    card.lastResult = block.result;
    card.info = block.info;
    card.tailWords = block.tailWords;
    card.tailBytes = block.tailBytes;
    newestBlockMs_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
}

void PanelModel::breakLines(Card& card) {
    // A time without values breaks every channel's line.
    const std::array<int32_t, 1> hole = {VORLAN_VALUE_UNWRITTEN};
    card.stream.append(0, hole);
    ++card.emptyPositions;
    card.lineBroken = true;
}

void PanelModel::marker(const cli::RunMarker& marker) {
    const std::lock_guard lock(mutex_);
    markers_.push_back({secondsAt(marker.atMicros), marker.text, marker.source});
    ++markerCount_;
    if (markers_.size() > kMarkersKept) {
        markers_.pop_front();
    }
}

void PanelModel::gap(const cli::RunGap& gap) {
    const std::lock_guard lock(mutex_);
    Card& card = *cards_[gap.card];
    if (card.health != cli::CardHealth::kSilent) {
        breakLines(card);
    }
}

void PanelModel::stateChanged(const cli::StateChange& change) {
    const std::lock_guard lock(mutex_);
    Card& card = *cards_[change.card];
    card.health = change.health;
    card.healthSince = change.sinceMicros;
    card.exitCode = change.exitCode;
    card.slot = change.slot;
    if (change.health == cli::CardHealth::kSilent) {
        breakLines(card);
    }
    if (change.health != cli::CardHealth::kReading && change.health != cli::CardHealth::kFailing) {
        // The rate starts again from the next block: a silent or gone card
        // sends nothing.
        card.rate.restart();
    }
}

void PanelModel::cardsAt(const std::vector<std::optional<unsigned>>& slots) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < slots.size() && i < cards_.size(); ++i) {
        if (slots[i]) {
            cards_[i]->slot = *slots[i];
        }
    }
}

void PanelModel::takeSensor(const SensorReading& reading) {
    const std::lock_guard lock(mutex_);
    SensorReading stamped = reading;
    // The caller's time is replaced by the model's, so readings share the time axis of update.
    stamped.secondsSinceStart = secondsNow();
    sensor_.push_back(stamped);
    if (sensor_.size() > kSensorKept) {
        sensor_.erase(sensor_.begin());
    }
}

void PanelModel::configure(const ScopeSettings& settings) {
    // Each card's new scope is built from a copy of its window's values,
    // away from the lock, and swapped in under it: the run's thread waits
    // for a copy at most, never for the columns to be worked out. One
    // change at a time.
    const std::lock_guard changing(configuring_);
    const auto values = static_cast<std::size_t>(settings.windowSamples() * settings.channels);
    std::vector<Scope> built(cards_.size());
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        std::optional<CardStream> copy;
        {
            const std::lock_guard lock(mutex_);
            copy.emplace(cards_[i]->stream.newest(values));
        }
        built[i].configure(settings, *copy);
    }
    const std::lock_guard lock(mutex_);
    settings_ = settings;
    ++settingsVersion_;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Card& card = *cards_[i];
        card.scope = std::move(built[i]);
        card.scope.advance(card.stream);  // what came meanwhile
        card.statisticsAt = -1;
    }
}

void PanelModel::arm() {
    const std::lock_guard lock(mutex_);
    for (auto& card : cards_) {
        card->scope.arm();
    }
}

ScopeSettings PanelModel::settings() const {
    const std::lock_guard lock(mutex_);
    return settings_;
}

// takeBlock only stores values and leaves the scopes alone; they are handed the stream here, so
// new columns depend on regular calls.
void PanelModel::tick() {
    const std::lock_guard lock(mutex_);
    for (auto& card : cards_) {
        card->scope.advance(card->stream);
    }
}

}  // namespace vorlan::panel
