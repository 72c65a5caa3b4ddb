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

ReaderPump::ReaderPump(std::size_t cards, uint64_t roundMicros,
                       std::function<void(std::vector<PumpEvent>&)> sink)
    : roundMicros_(roundMicros),
      sink_(std::move(sink)),
      incoming_(cards),
      pipes_(cards),
      thread_([this] { run(); }) {}

ReaderPump::~ReaderPump() {
    close();
    join();
}

void ReaderPump::take(std::size_t card, std::shared_ptr<ReaderChannel> channel) {
    const std::lock_guard lock(mutex_);
    incoming_[card] = std::move(channel);
}

void ReaderPump::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

void ReaderPump::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReaderPump::run() {
    std::vector<std::byte> buffer(std::size_t{64} << 10);
    std::vector<PumpEvent> batch;
    ReaderMessage message;
    auto round = std::chrono::steady_clock::now();
    for (;;) {
        bool closed = false;
        {
            const std::lock_guard lock(mutex_);
            for (std::size_t card = 0; card < pipes_.size(); ++card) {
                if (incoming_[card]) {
                    pipes_[card] = {std::move(incoming_[card]), {}, true};
                    incoming_[card].reset();
                }
            }
            closed = closed_;
        }
        bool anyOpen = false;
        for (std::size_t card = 0; card < pipes_.size(); ++card) {
            Pipe& pipe = pipes_[card];
            while (pipe.open) {
                const std::optional<std::size_t> got = pipe.channel->readReady(buffer);
                if (got && *got == 0) {
                    break;
                }
                bool broken = false;
                if (got) {
                    pipe.decoder.feed(std::span(buffer).first(*got));
                    while (pipe.decoder.next(message)) {
                        batch.push_back({card, false, false, std::move(message)});
                        message = {};
                    }
                    broken = pipe.decoder.broken();
                    if (broken) {
                        pipe.channel->terminate();
                    }
                }
                if (!got || broken) {
                    batch.push_back({card, true, broken, {}});
                    pipe.open = false;
                }
            }
            anyOpen |= pipe.open;
        }
        if (!batch.empty()) {
            orderByTime(batch, pipes_.size());
            sink_(batch);
            batch.clear();
        }
        if (closed && !anyOpen) {
            const std::lock_guard lock(mutex_);
            if (std::none_of(incoming_.begin(), incoming_.end(),
                             [](const auto& channel) { return channel != nullptr; })) {
                return;
            }
        }
        // Rounds keep their pace whatever a round took, and never bunch up.
        round = std::max(round + std::chrono::microseconds(roundMicros_),
                         std::chrono::steady_clock::now());
        std::this_thread::sleep_until(round);
    }
}

}  // namespace vorlan::cli
