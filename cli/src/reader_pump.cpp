#include "reader_pump.hpp"

#include <algorithm>
#include <chrono>

namespace vorlan::cli {

namespace {

// A round takes each pipe in turn, so its batch holds card 0's blocks, then
// card 1's, and so on. Handed on in the order they were made instead (each
// card's own order kept), the first block of a run is the earliest of them,
// which the elapsed times count from, and the cards' rows interleave as
// their blocks came.
void orderByTime(std::vector<PumpEvent>& batch, std::size_t cards) {
    std::vector<uint64_t> cardLatest(cards, 0);
    std::vector<std::pair<uint64_t, std::size_t>> keys;
    keys.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        uint64_t& latest = cardLatest[batch[i].card];
        // A pipe's end comes after its card's last message.
        if (!batch[i].ended) {
            latest = std::max(latest, batch[i].message.atMicros);
        }
        keys.emplace_back(latest, i);
    }
    if (std::is_sorted(keys.begin(), keys.end())) {
        return;
    }
    std::sort(keys.begin(), keys.end());
    std::vector<PumpEvent> ordered;
    ordered.reserve(batch.size());
    for (const auto& key : keys) {
        ordered.push_back(std::move(batch[key.second]));
    }
    batch = std::move(ordered);
}

}  // namespace

ReaderPump::ReaderPump(std::span<CardChannel> cards, uint64_t roundMicros,
                       std::function<void(std::vector<PumpEvent>&)> sink)
    : cards_(cards),
      roundMicros_(roundMicros),
      sink_(std::move(sink)),
      thread_([this] { run(); }) {}

ReaderPump::~ReaderPump() {
    join();
}

void ReaderPump::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReaderPump::run() {
    std::vector<MessageDecoder> decoders(cards_.size());
    std::vector<bool> open(cards_.size(), true);
    std::size_t stillOpen = cards_.size();
    std::vector<std::byte> buffer(std::size_t{64} << 10);
    std::vector<PumpEvent> batch;
    ReaderMessage message;
    auto round = std::chrono::steady_clock::now();
    while (stillOpen > 0) {
        for (std::size_t card = 0; card < cards_.size(); ++card) {
            while (open[card]) {
                ReaderChannel& channel = *cards_[card].channel;
                const std::optional<std::size_t> got = channel.readReady(buffer);
                if (got && *got == 0) {
                    break;
                }
                bool broken = false;
                if (got) {
                    decoders[card].feed(std::span(buffer).first(*got));
                    while (decoders[card].next(message)) {
                        batch.push_back({card, false, false, std::move(message)});
                        message = {};
                    }
                    broken = decoders[card].broken();
                    if (broken) {
                        channel.terminate();
                    }
                }
                if (!got || broken) {
                    batch.push_back({card, true, broken, {}});
                    open[card] = false;
                    --stillOpen;
                }
            }
        }
        if (!batch.empty()) {
            orderByTime(batch, cards_.size());
            sink_(batch);
            batch.clear();
        }
        // Rounds keep their pace whatever a round took, and never bunch up.
        round = std::max(round + std::chrono::microseconds(roundMicros_),
                         std::chrono::steady_clock::now());
        std::this_thread::sleep_until(round);
    }
}

}  // namespace vorlan::cli
