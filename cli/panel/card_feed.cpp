/*
 * Connects the cards' reader processes to the panel's model. The pump hands batches of reader
 * messages to take, which passes them on to the model and notes each card's current slot. Commands
 * through run and the sensor thread call the card library directly, taking turns on calls_ and
 * closing the slot after each call. Slots, the stop flag, the count of ended readers and the end
 * wait are atomics because several threads share them.
 */
#include "card_feed.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "block.hpp"
#include "reader_messages.hpp"
#include "sensor_format.hpp"

namespace vorlan::panel {

namespace {

constexpr auto kSensorEvery = std::chrono::seconds(2);
// The page draws 30 frames a second: a block should reach it within about
// one of them.
constexpr uint64_t kPumpRoundMicros = 40'000;

// Ends at the first zero byte, or at the array's end if there is none.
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

// The parameter is moved into cards_, which is declared first among the members sized from it, so
// the sizes below must come from cards_ and not from cards.
CardFeed::CardFeed(const cli::LibraryTable& library, std::vector<cli::CardChannel> cards,
                   PanelModel& model)
    : library_(library),
      cards_(std::move(cards)),
      slots_(cards_.size()),
      model_(model),
      blocks_(cards_.size(), 0),
      lastBlockAt_(cards_.size(), cli::steadyMicros()),
      endWait_(cli::EndWait::kLeastMicros, kPumpRoundMicros),
      endWaitMicros_(endWait_.micros()) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        slots_[i] = cards_[i].slot;
    }
    // The pump and the sensor thread both call back into this object, so they start last, when the
    // members they use are set up.
    pump_ = std::make_unique<cli::ReaderPump>(
        cards_, kPumpRoundMicros, [this](std::vector<cli::PumpEvent>& batch) { take(batch); });
    sensor_ = std::thread([this] { readSensorEvery(); });
}

CardFeed::~CardFeed() {
    // Set before any reader is asked to stop, so that take does not report the endings that follow
    // as a card's trouble.
    stop_ = true;
    for (cli::CardChannel& card : cards_) {
        card.channel->requestStop();
    }
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(endWaitMicros_.load());
    // take raises ended_ while this thread waits, so the pump must still be running here. The wait
    // is over early once every reader has ended.
    while (ended_ < cards_.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (cli::CardChannel& card : cards_) {
        card.channel->terminate();  // nothing for one that has ended
    }
    pump_->join();
    for (cli::CardChannel& card : cards_) {
        card.channel->wait();
    }
    // The sensor thread sees stop_ after its nap of 100 ms, or after a reading already under way.
    sensor_.join();
}

void CardFeed::take(std::vector<cli::PumpEvent>& batch) {
    for (cli::PumpEvent& event : batch) {
        const std::size_t index = event.card;
        if (event.ended) {
            if (event.broken) {
                model_.setCardState(index, "its reader sent what is no message");
            } else if (!stop_) {
                model_.setCardState(index, "its reader ended");
            }
            // Broken readers count as well, or the destructor would wait its full time for them.
            ++ended_;
            continue;
        }
        const cli::ReaderMessage& message = event.message;
        switch (message.event) {
            case cli::ReaderEvent::kBlock: {
                cli::Block block;
                block.slot = message.slot;
                // Numbers are counted here per card, from 1, and go on after a card was lost and
                // came back.
                block.number = ++blocks_[index];
                block.result = message.result;
                block.info = message.info;
                block.tailWords = message.tailWords;
                block.tailBytes = message.tailBytes;
                block.values = message.values;
                slots_[index] = message.slot;
                // Needs the previous block's time, so it comes before the next line overwrites it:
                // blocks at 1,000,000 and 1,250,000 are passed as that pair.
                endWait_.blockCame(lastBlockAt_[index], message.atMicros);
                lastBlockAt_[index] = message.atMicros;
                // endWait_ itself belongs to the pump's thread; the destructor reads this copy.
                endWaitMicros_ = endWait_.micros();
                model_.takeBlock(index, block);
                break;
            }
            case cli::ReaderEvent::kLost:
                model_.cardLost(index, message.atMicros);
                break;
            case cli::ReaderEvent::kBack:
                slots_[index] = message.slot;
                lastBlockAt_[index] = message.atMicros;  // the time it was gone is no block's
                model_.cardBack(index, message.slot, message.atMicros);
                break;
        }
    }
}

int32_t CardFeed::run(std::size_t card,
                      const std::function<int32_t(const cli::LibraryTable&, uint16_t)>& call) {
    const std::lock_guard lock(calls_);
    // Read only once the lock is held, so a slot that changed while this call waited its turn is
    // the one used.
    const auto slot = static_cast<uint16_t>(slots_[card].load());
    const int32_t result = call(library_, slot);
    closeAgain(slot);
    return result;
}

void CardFeed::closeAgain(uint16_t slot) {
    // A close also empties the slot's path entry, so that the next open
    // would fail and then pause for a search; a search now (which pauses
    // not) fills the paths again, and the next command opens at once.
    library_.closeZunDevice(slot);
    library_.findDevice();
}

void CardFeed::readSensorEvery() {
    // The sensor is the first card's: slot 0 of the library's table.
    auto due = std::chrono::steady_clock::now();
    // Short naps keep the destructor from waiting out a whole sensor interval.
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!sensorOn_ || std::chrono::steady_clock::now() < due) {
            continue;
        }
        // Counted from the start of a reading: one that takes 0.5 s is followed by the next about
        // 1.5 s later.
        due = std::chrono::steady_clock::now() + kSensorEvery;
        cli::SensorName name{};
        cli::SensorValues readings{};
        SensorReading reading;
        {
            // The lock ends with this block, so the model's work below does not hold up a command.
            const std::lock_guard lock(calls_);
            reading.result = library_.zunSencer(name.data(), readings.data());
            closeAgain(0);
        }
        reading.name = sensorName(name);
        std::copy(readings.begin(), readings.end(), reading.values.begin());
        // A failed reading is passed on too, with its result; name and values start zeroed.
        model_.takeSensor(reading);
    }
}

}  // namespace vorlan::panel
