// Takes what every card's reader sends, for all of them in one thread.
//
// A thread per reader blocked at its pipe would wake once per block of
// each card: with sixteen cards, hundreds of wakeups a second, each of them
// far dearer than the few bytes it moves. This thread instead looks at
// every pipe in turn once a round, takes whatever is there without waiting
// for more, and hands on all that came in one batch. The round is the
// caller's: how late a block may be handed on. The pipes are made large
// enough for the biggest block (reader_process.hpp), so no reader ever
// waits at its pipe for the next round.
//
// The thread waits on nothing but its sink: whatever else the tool does
// (a page asking for a view, a slow disk behind a mailbox) never holds a
// reader up as long as the sink takes the batch.
#ifndef VORLAN_CLI_READER_PUMP_HPP
#define VORLAN_CLI_READER_PUMP_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reader_channel.hpp"
#include "reader_messages.hpp"

namespace vorlan::cli {

struct PumpEvent {
    std::size_t card = 0;
    // The reader's end of the pipe closed; `broken`: after bytes that were
    // no message, at which the reader was ended.
    bool ended = false;
    bool broken = false;
    ReaderMessage message;
};

class ReaderPump {
  public:
    // Calls sink from the pump's thread with each round's events, in the
    // order their readers made them (a card's in the order its reader sent
    // them), until close() was called and every reader has ended.
    ReaderPump(std::size_t cards, uint64_t roundMicros,
               std::function<void(std::vector<PumpEvent>&)> sink);
    ReaderPump(const ReaderPump&) = delete;
    ReaderPump& operator=(const ReaderPump&) = delete;
    ~ReaderPump();  // closes, and waits for the last reader's end: end them first

    // Card's reader from now on (its first, or one started anew after the
    // last one's end was handed on).
    void take(std::size_t card, std::shared_ptr<ReaderChannel> channel);
    // No reader comes any more: the thread ends once the last one has.
    void close();
    void join();

  private:
    void run();

    struct Pipe {
        std::shared_ptr<ReaderChannel> channel;
        MessageDecoder decoder;
        bool open = false;
    };

    uint64_t roundMicros_;
    std::function<void(std::vector<PumpEvent>&)> sink_;
    std::mutex mutex_;  // guards incoming_ and closed_
    std::vector<std::shared_ptr<ReaderChannel>> incoming_;
    bool closed_ = false;
    std::vector<Pipe> pipes_;  // the pump thread's own
    std::thread thread_;
};

}  // namespace vorlan::cli

#endif
