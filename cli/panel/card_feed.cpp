#include "card_feed.hpp"

#include <algorithm>
#include <chrono>

#include "block.hpp"
#include "count_rule.hpp"
#include "sensor_format.hpp"

namespace vorlan::panel {

namespace {

constexpr auto kSensorEvery = std::chrono::seconds(2);
constexpr auto kRetryAfter = std::chrono::seconds(1);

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

CardFeed::CardFeed(const cli::LibraryTable& library, std::vector<unsigned> slots, uint32_t count,
                   PanelModel& model)
    : library_(library), slots_(std::move(slots)), count_(count), model_(model) {
    thread_ = std::thread([this] { read(); });
}

CardFeed::~CardFeed() {
    stop_ = true;
    thread_.join();
    // Commands that came too late are answered as failed.
    runWaiting();
}

int32_t CardFeed::run(std::function<int32_t(const cli::LibraryTable&)> call) {
    std::packaged_task<int32_t()> task([this, call = std::move(call)] { return call(library_); });
    std::future<int32_t> result = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(task));
    }
    return result.get();
}

void CardFeed::runWaiting() {
    for (;;) {
        std::packaged_task<int32_t()> task;
        {
            const std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                return;
            }
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        task();
    }
}

void CardFeed::read() {
    const std::size_t writable = cli::valuesWritable(count_);
    std::vector<int32_t> values(writable);
    std::vector<uint64_t> blocks(slots_.size(), 0);
    std::vector<bool> open(slots_.size(), false);
    std::vector<std::chrono::steady_clock::time_point> retryAt(slots_.size());
    const auto slotZero = std::find(slots_.begin(), slots_.end(), 0u);
    auto sensorDue = std::chrono::steady_clock::now();
    while (!stop_) {
        for (std::size_t i = 0; i < slots_.size() && !stop_; ++i) {
            runWaiting();
            const auto now = std::chrono::steady_clock::now();
            const auto slot = static_cast<uint16_t>(slots_[i]);
            if (!open[i]) {
                if (now < retryAt[i]) {
                    continue;
                }
                const int32_t opened = library_.openZunDevice(slot);
                if (opened < 0) {
                    model_.setCardState(i, opened == VORLAN_NO_CARD_IN_SLOT ? "no card in this slot"
                                           : opened == VORLAN_OPEN_FAILED
                                               ? "cannot open (permissions?)"
                                               : "no card found");
                    retryAt[i] = now + kRetryAfter;
                    continue;
                }
                open[i] = true;
            }
            std::fill(values.begin(), values.end(), VORLAN_VALUE_UNWRITTEN);
            cli::Block block;
            block.slot = slot;
            block.result = library_.getZunData(slot, values.data(), count_, block.info.data(),
                                               block.tailWords.data(), block.tailBytes.data());
            if (block.result < 0) {
                model_.setCardState(i, "lost: the library could not open it again");
                open[i] = false;
                retryAt[i] = now + kRetryAfter;
                continue;
            }
            block.number = ++blocks[i];
            block.values = std::span<const int32_t>(values).first(
                cli::positionsUsed(values, count_, block.info[4]));
            model_.takeBlock(i, block);
        }
        if (slotZero != slots_.end() && sensorOn_ && std::chrono::steady_clock::now() >= sensorDue) {
            sensorDue = std::chrono::steady_clock::now() + kSensorEvery;
            cli::SensorName name{};
            cli::SensorValues readings{};
            SensorReading reading;
            reading.result = library_.zunSencer(name.data(), readings.data());
            reading.name = sensorName(name);
            std::copy(readings.begin(), readings.end(), reading.values.begin());
            model_.takeSensor(reading);
            // The sensor's report came from slot 0's stream.
            model_.markSensorHole(static_cast<std::size_t>(slotZero - slots_.begin()));
        }
        if (std::none_of(open.begin(), open.end(), [](bool each) { return each; })) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

}  // namespace vorlan::panel
