#include "reader_pump.hpp"

#include <chrono>

namespace vorlan::cli {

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
