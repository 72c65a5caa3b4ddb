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

}  // namespace

PanelModel::Card::Card(CardDescription card)
    : description(std::move(card)),
      healthSince(cli::steadyMicros()),
      stream(kValuesKept),
      slot(description.slot) {}

PanelModel::PanelModel(std::vector<CardDescription> cards, bool simulated, uint32_t count)
    : simulated_(simulated), count_(count), start_(std::chrono::steady_clock::now()) {
    for (CardDescription& card : cards) {
        cards_.push_back(std::make_unique<Card>(std::move(card)));
    }
    for (auto& card : cards_) {
        card->scope.configure(settings_, card->stream);
    }
}

double PanelModel::secondsNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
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
    card.stream.append(block.number, block.values);
    ++card.blocks;
    uint64_t written = 0;
    for (const int32_t value : block.values) {
        written += cli::isWritten(value) ? 1 : 0;
    }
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
    stamped.secondsSinceStart = secondsNow();
    sensor_.push_back(stamped);
    if (sensor_.size() > kSensorKept) {
        sensor_.erase(sensor_.begin());
    }
}

void PanelModel::configure(const ScopeSettings& settings) {
    const std::lock_guard lock(mutex_);
    settings_ = settings;
    ++settingsVersion_;
    for (auto& card : cards_) {
        card->scope.configure(settings_, card->stream);
        card->statisticsAt = -1;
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

void PanelModel::tick() {
    const std::lock_guard lock(mutex_);
    for (auto& card : cards_) {
        card->scope.advance(card->stream);
    }
}

}  // namespace vorlan::panel
