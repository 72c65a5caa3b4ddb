#include "card_commands.hpp"

#include <algorithm>
#include <chrono>

#include "card_search.hpp"
#include "sensor_format.hpp"

namespace vorlan::panel {

namespace {

constexpr auto kSensorEvery = std::chrono::seconds(2);

std::string sensorName(const cli::SensorName& name) {
    std::string text;
    for (const uint8_t byte : name) {
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

}  // namespace

CardCommands::CardCommands(const cli::LibraryTable& library, std::vector<cli::CardIdentity> cards,
                           PanelModel& model, SlotsFound found)
    : library_(library), cards_(std::move(cards)), model_(model), found_(std::move(found)) {
    sensor_ = std::thread([this] { readSensorEvery(); });
}

CardCommands::~CardCommands() {
    stop_ = true;
    sensor_.join();
}

CardCommands::Outcome CardCommands::run(
    std::size_t card, const std::function<int32_t(const cli::LibraryTable&, uint16_t)>& call) {
    const std::lock_guard lock(calls_);
    // The search also fills the library's paths again, so the call's own
    // open needs no search of its own (and no pause).
    const std::optional<unsigned> slot = cli::searchCard(library_, cards_[card]);
    if (!slot) {
        return {std::nullopt, 0};
    }
    const auto at = static_cast<uint16_t>(*slot);
    const int32_t result = call(library_, at);
    closeAgain(at);
    return {result, *slot};
}

void CardCommands::closeAgain(uint16_t slot) {
    // A close also empties the slot's path entry, so that the next open
    // would fail and then pause for a search; a search now (which pauses
    // not) fills the paths again, and the next command opens at once.
    library_.closeZunDevice(slot);
    const int32_t found = library_.findDevice();
    const std::vector<cli::CardIdentity> listed = cli::listCards(library_, found);
    std::vector<std::optional<unsigned>> slots;
    for (const cli::CardIdentity& card : cards_) {
        slots.push_back(cli::slotOfCard(card, listed));
    }
    model_.cardsAt(slots);
    found_(slots);
}

void CardCommands::readSensorEvery() {
    // The sensor is the first card's: slot 0 of the library's table.
    auto due = std::chrono::steady_clock::now();
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::chrono::steady_clock::now() < due) {
            continue;
        }
        due = std::chrono::steady_clock::now() + kSensorEvery;
        if (!sensorOn_) {
            const std::lock_guard lock(calls_);
            closeAgain(0);
            continue;
        }
        cli::SensorName name{};
        cli::SensorValues readings{};
        SensorReading reading;
        {
            const std::lock_guard lock(calls_);
            reading.result = library_.zunSencer(name.data(), readings.data());
            closeAgain(0);
        }
        reading.name = sensorName(name);
        std::copy(readings.begin(), readings.end(), reading.values.begin());
        model_.takeSensor(reading);
    }
}

}  // namespace vorlan::panel
