#include "acquisition.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "block.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "reader_messages.hpp"
#include "reader_pump.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

uint64_t steadyMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

namespace {

// How often the blocks that came are handed to the output: a row written
// 100 ms after its block came is as good as one written at once, and each
// round wakes the tool twice (the pump, the writer).
constexpr uint64_t kPumpRoundMicros = 100'000;
// How often the loop looks at the stop flag and the clock while no block
// comes.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
// Blocks waiting to be written, all cards together. When the output falls
// this far behind, the readers wait at their pipes: their cards' queues may
// then overflow, as they would with any host that does not keep up.
constexpr std::size_t kMostWaitingBytes = std::size_t{64} << 20;

// The blocks of every reader, in the order they came in.
class Mailbox {
  public:
    void pushAll(std::vector<PumpEvent>& batch) {
        std::size_t bytes = 0;
        bool anyEnd = false;
        for (const PumpEvent& event : batch) {
            bytes += event.message.values.size() * sizeof(int32_t);
            anyEnd |= event.ended;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waitingBytes_ < kMostWaitingBytes || anyEnd; });
        waitingBytes_ += bytes;
        for (PumpEvent& event : batch) {
            queue_.push_back(std::move(event));
        }
        filled_.notify_one();
    }
    std::optional<PumpEvent> pop() {
        std::unique_lock lock(mutex_);
        if (!filled_.wait_for(lock, kLookEvery, [&] { return !queue_.empty(); })) {
            return std::nullopt;
        }
        PumpEvent event = std::move(queue_.front());
        queue_.pop_front();
        waitingBytes_ -= event.message.values.size() * sizeof(int32_t);
        room_.notify_all();
        return event;
    }

  private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable room_;
    std::deque<PumpEvent> queue_;
    std::size_t waitingBytes_ = 0;
};

struct CardState {
    std::string text;  // the card's name as the format writes it
    unsigned slot = 0;
    uint64_t blocks = 0;
    bool ended = false;
    bool stopAsked = false;
    bool cutAtEnd = false;  // ended at the end of the run, its block unfinished
    bool sentAny = false;   // the reader sent a message
    bool anyFrame = false;  // a block of this card had a valid frame
    std::optional<uint64_t> lastBlockAt;
    // From the card's last block before it was lost (which may hold the
    // failed reads that showed it going), or from the loss itself.
    std::optional<uint64_t> lostAt;
};

// Every reader ends, whichever way acquire() leaves: asked to when the run
// went to its end, at once when it did not.
class Readers {
  public:
    Readers(std::span<CardChannel> cards, Mailbox& mailbox)
        : cards_(cards), pump_(cards, kPumpRoundMicros, [&mailbox](std::vector<PumpEvent>& batch) {
              mailbox.pushAll(batch);
          }) {}
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        if (!joined_) {
            for (CardChannel& card : cards_) {
                card.channel->terminate();
            }
            join();
        }
    }
    // Waits for every reader; their exit codes.
    std::vector<int> join() {
        pump_.join();
        joined_ = true;
        std::vector<int> codes;
        for (CardChannel& card : cards_) {
            codes.push_back(card.channel->wait());
        }
        return codes;
    }

  private:
    std::span<CardChannel> cards_;
    ReaderPump pump_;
    bool joined_ = false;
};

}  // namespace

AcquisitionEnd acquire(std::span<CardChannel> cards, const AcquisitionPlan& plan,
                       const RowFormatter& formatter, Output& output, const std::atomic<bool>& stop,
                       AcquisitionStatus& status) {
    std::vector<CardState> states(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        states[i].text = formatter.cardText(cards[i].card.name());
        states[i].slot = cards[i].slot;
    }
    Mailbox mailbox;
    Readers readers(cards, mailbox);

    RowBuffer rows;
    bool headerWritten = false;
    bool unflushed = false;
    const auto writeRows = [&] {
        if (!headerWritten) {
            output.take(formatter.header());
            headerWritten = true;
        }
        output.take(rows);
        unflushed = true;
    };
    std::optional<uint64_t> start;
    const auto since = [&](uint64_t at) { return start && at > *start ? at - *start : 0; };
    const uint64_t durationMicros = plan.duration ? static_cast<uint64_t>(*plan.duration * 1e6) : 0;
    bool stopping = false;
    bool stoppedByUser = false;
    std::optional<std::size_t> cannotOpen;
    const uint64_t readersStarted = steadyMicros();
    EndWait endWait(plan.leastEndWaitMicros, kPumpRoundMicros);
    uint64_t stopAskedAt = 0;
    const auto stopEveryReader = [&] {
        if (!stopping) {
            stopAskedAt = steadyMicros();
        }
        stopping = true;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (!states[i].stopAsked && !states[i].ended) {
                cards[i].channel->requestStop();
                states[i].stopAsked = true;
            }
        }
    };

    std::size_t ended = 0;
    uint64_t values = 0;
    while (ended < cards.size()) {
        if (stop && !stoppedByUser) {
            stoppedByUser = true;
            status.stopping = true;
            if (!plan.quiet && !status.progressShown) {
                std::fprintf(stderr,
                             "vorlan: stopping after the block in progress of each card; a "
                             "second Ctrl-C stops at once\n");
            }
            stopEveryReader();
        }
        if (!stopping && plan.duration && start && steadyMicros() - *start >= durationMicros) {
            stopEveryReader();
        }
        if (stopping && steadyMicros() - stopAskedAt >= endWait.micros()) {
            for (std::size_t i = 0; i < cards.size(); ++i) {
                if (!states[i].ended && !states[i].cutAtEnd) {
                    states[i].cutAtEnd = true;
                    cards[i].channel->terminate();
                }
            }
        }
        std::optional<PumpEvent> incoming = mailbox.pop();
        if (!incoming) {
            // No block for a while (the cards' blocks are long, or a card
            // is silent): what is in hand goes out now, not with the next
            // block, so a file being watched is never behind by more.
            if (unflushed) {
                output.flush();
                unflushed = false;
            }
            continue;
        }
        CardState& state = states[incoming->card];
        if (incoming->ended) {
            state.ended = true;
            ++ended;
            // A reader that could not open its card at the start: the run
            // fails as a card that cannot be opened, the others stop.
            if (!state.sentAny && !cannotOpen &&
                cards[incoming->card].channel->wait() == kExitNoCard) {
                cannotOpen = incoming->card;
                stopEveryReader();
            }
            continue;
        }
        state.sentAny = true;
        const ReaderMessage& message = incoming->message;
        switch (message.event) {
            case ReaderEvent::kBlock: {
                if (plan.blocks && state.blocks >= *plan.blocks) {
                    break;
                }
                if (!start) {
                    start = message.atMicros;
                    status.startMicros = *start;
                    status.started = true;
                }
                Block block;
                block.slot = message.slot;
                block.cardText = state.text;
                block.number = ++state.blocks;
                block.elapsedMicros = since(message.atMicros);
                block.result = message.result;
                block.info = message.info;
                block.tailWords = message.tailWords;
                block.tailBytes = message.tailBytes;
                block.values = message.values;
                state.slot = message.slot;
                endWait.blockCame(state.lastBlockAt.value_or(readersStarted), message.atMicros);
                state.lastBlockAt = message.atMicros;
                state.anyFrame |= message.result >= 0;
                formatter.append(block, rows);
                writeRows();
                values += static_cast<uint64_t>(
                    std::count_if(message.values.begin(), message.values.end(), isWritten));
                status.values = values;
                status.blocks = status.blocks + 1;
                break;
            }
            case ReaderEvent::kLost:
                state.lostAt = state.lostAt.value_or(state.lastBlockAt.value_or(message.atMicros));
                break;
            case ReaderEvent::kBack:
                if (state.lostAt) {
                    const uint64_t from = *state.lostAt;
                    formatter.appendGap({state.slot, state.text, since(message.atMicros),
                                         message.atMicros > from ? message.atMicros - from : 0},
                                        rows);
                    writeRows();
                    state.lostAt.reset();
                }
                state.slot = message.slot;
                // Its next block takes its time from here: the time it was
                // gone is no block's, nor a reason to wait at the end.
                state.lastBlockAt = message.atMicros;
                break;
        }
    }
    // A card still gone at the end, or silent in its block in progress:
    // its gap runs to the end of the run.
    const uint64_t now = steadyMicros();
    for (CardState& state : states) {
        if (state.cutAtEnd && !state.lostAt) {
            state.lostAt = state.lastBlockAt.value_or(start.value_or(now));
        }
        if (state.lostAt) {
            formatter.appendGap({state.slot, state.text, since(now), now - *state.lostAt}, rows);
            writeRows();
        }
    }
    output.flush();
    const std::vector<int> codes = readers.join();
    if (cannotOpen) {
        throw resultError(Call::kOpen, VORLAN_OPEN_FAILED,
                          {cards[*cannotOpen].slot, plan.count, 0, plan.simulated});
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (codes[i] != kExitSuccess && !states[i].cutAtEnd) {
            throw CliError(
                codes[i] == kExitNoCard || codes[i] == kExitLibrary
                    ? static_cast<ExitCode>(codes[i])
                    : kExitCardError,
                "card " + cards[i].card.name() + " (slot " + std::to_string(states[i].slot) +
                    "): its reader ended with exit code " + std::to_string(codes[i]) +
                    "; the rows written are whole, and the other cards' rows are all there");
        }
    }
    if (!stoppedByUser) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (states[i].blocks != 0 && !states[i].anyFrame) {
                throw resultError(
                    Call::kReadBlock, -1,
                    {states[i].slot, VORLAN_FILL_LIMIT(plan.count), 0, plan.simulated});
            }
        }
    }
    return stoppedByUser ? AcquisitionEnd::kStopped : AcquisitionEnd::kDone;
}

}  // namespace vorlan::cli
