/*
 * Moves the readers' messages from the pump's thread to the run and decides when a reader is
 * started again, cut off or given up. The pump pushes rounds into the mailbox; the caller repeats
 * step() until it returns false, and each step empties the mailbox, feeds run_ and then does what
 * is due by time. mutex_ is held while outputs are called, so an output must not call back into a
 * method that takes it. slotsMutex_ is held only for short exchanges, so cardsAt() and mark() do
 * not wait for an output.
 */
#include "run_session.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>

#include "errors.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {

// The rounds the pump handed on, in the order they came.
class RunSession::Mailbox {
  public:
    // Blocks waiting to be handed on, all cards together. When the outputs
    // fall this far behind, the pump waits: the readers' pipes and then
    // their cards' queues may fill, as with any host that does not keep up.
    static constexpr std::size_t kMostWaitingBytes = std::size_t{64} << 20;

    // The limit is checked before the batch is added, so the total can pass it by one batch: with
    // 63 MiB waiting, 5 MiB more still goes in. A batch that holds a reader's end gets in at once,
    // and so does every batch after close().
    void push(std::vector<PumpEvent>& batch) {
        std::size_t bytes = 0;
        bool anyEnd = false;
        for (const PumpEvent& event : batch) {
            bytes += event.message.values.size() * sizeof(int32_t);
            anyEnd |= event.ended;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waitingBytes_ < kMostWaitingBytes || anyEnd || closed_; });
        waitingBytes_ += bytes;
        batches_.push_back({std::move(batch), bytes});
        batch.clear();
        filled_.notify_one();
    }
    // Every round in, waiting at most `most` for the first.
    std::vector<std::vector<PumpEvent>> takeAll(std::chrono::milliseconds most) {
        std::unique_lock lock(mutex_);
        // Running out of time is no error: the empty result still lets step() do its timed work.
        filled_.wait_for(lock, most, [&] { return !batches_.empty(); });
        std::vector<std::vector<PumpEvent>> out;
        for (auto& entry : batches_) {
            waitingBytes_ -= entry.bytes;
            out.push_back(std::move(entry.events));
        }
        batches_.clear();
        room_.notify_all();
        return out;
    }
    // Nobody takes rounds any more: the pump never waits again.
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
    }

  private:
    struct Entry {
        std::vector<PumpEvent> events;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable room_;
    std::deque<Entry> batches_;
    std::size_t waitingBytes_ = 0;
    bool closed_ = false;
};

namespace {

// Doubles the wait per restart: with 1'000'000 micros, 0 restarts so far gives 1 s and 4 give 16
// s. The cap at 20 keeps the shift below the width of the type, beyond which it would be
// undefined.
uint64_t restartWait(const SessionPlan& plan, unsigned restarts) {
    return plan.firstRestartMicros << std::min(restarts, 20U);
}

}  // namespace

RunSession::RunSession(std::vector<RunCard> cards,
                       std::vector<std::shared_ptr<ReaderChannel>> readers, ReaderStart restart,
                       SessionPlan plan)
    : plan_(plan),
      restart_(std::move(restart)),
      run_(std::move(cards), plan.run, steadyMicros()),
      readers_(readers.size()),
      ends_(readers.size()),
      mailbox_(std::make_unique<Mailbox>()) {
    // The pump may push from its own thread as soon as it has a reader, so the mailbox has to
    // exist first.
    pump_ = std::make_unique<ReaderPump>(
        readers.size(), plan.run.pumpRoundMicros,
        [this](std::vector<PumpEvent>& batch) { mailbox_->push(batch); });
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers_[i].channel = std::move(readers[i]);
        pump_->take(i, readers_[i].channel);
    }
}

RunSession::~RunSession() {
    {
        const std::lock_guard lock(mutex_);
        for (Reader& reader : readers_) {
            if (reader.running) {
                reader.channel->terminate();
            }
        }
    }
    // The mailbox closes before the join: a push waiting for room would otherwise never return,
    // since nobody calls step() any more.
    mailbox_->close();
    pump_->close();
    pump_->join();
    for (Reader& reader : readers_) {
        reader.channel->wait();
    }
}

void RunSession::cardsAt(std::span<const std::optional<unsigned>> slots) {
    const std::lock_guard lock(slotsMutex_);
    slotsFound_.emplace(slots.begin(), slots.end());
}

void RunSession::mark(std::string text, std::string source) {
    RunMarker marker{steadyMicros(), std::move(text), std::move(source)};
    const std::lock_guard lock(slotsMutex_);
    markers_.push_back(std::move(marker));
}

void RunSession::attach(RunOutput& output) {
    const std::lock_guard lock(mutex_);
    if (!finished_) {
        run_.attach(output, steadyMicros());
    }
}

void RunSession::detach(RunOutput& output) {
    const std::lock_guard lock(mutex_);
    if (!finished_) {
        run_.detach(output, steadyMicros());
    }
}

std::optional<std::size_t> RunSession::cannotOpen() const {
    const std::lock_guard lock(mutex_);
    return cannotOpen_;
}

void RunSession::stop() {
    const std::lock_guard lock(mutex_);
    stopLocked(steadyMicros());
}

void RunSession::stopLocked(uint64_t now) {
    // Only the first request sets the start of the end wait; a repeat does not prolong it.
    if (!stopping_) {
        stopping_ = true;
        stopAskedAt_ = now;
    }
    for (Reader& reader : readers_) {
        // A restart left pending would keep over() false for good, as restartDue() is not called
        // while stopping.
        reader.restartAt.reset();
        if (reader.running && !reader.stopAsked) {
            reader.channel->requestStop();
            reader.stopAsked = true;
        }
    }
}

void RunSession::ended(std::size_t card, bool broken, uint64_t now) {
    Reader& reader = readers_[card];
    reader.running = false;
    const int code = reader.channel->wait();
    ends_[card].exitCode = code;
    // A reader ends by itself with success only when it is done (its
    // blocks read, or asked to stop); any other end is a reader that died.
    if ((stopping_ || code == kExitSuccess) && !broken) {
        // A broken end goes on to the checks below even with a success code or while stopping.
        return;
    }
    // step() has already told the run that this reader was cut.
    if (ends_[card].cutAtEnd) {
        return;
    }
    // A reader that found no card at the start (or could not load the card
    // library): the command line named a card that cannot be read, and the
    // run stops.
    if (!reader.sentAny && reader.restarts == 0 && (code == kExitNoCard || code == kExitLibrary)) {
        if (!cannotOpen_) {
            cannotOpen_ = card;
        }
        stopLocked(now);
        return;
    }
    const bool again = !stopping_ && reader.restarts < plan_.mostRestarts;
    if (again) {
        // The wait uses the count before this restart. With the defaults, five deaths wait 1, 2,
        // 4, 8 and 16 s, and the sixth ends the card.
        reader.restartAt = now + restartWait(plan_, reader.restarts);
        ++reader.restarts;
    } else {
        ends_[card].gaveUp = !stopping_;
    }
    run_.readerDied(card, code, again, reader.restarts, now);
}

void RunSession::restartDue(uint64_t now) {
    for (std::size_t card = 0; card < readers_.size(); ++card) {
        Reader& reader = readers_[card];
        if (!reader.restartAt || now < *reader.restartAt) {
            continue;
        }
        reader.restartAt.reset();
        std::unique_ptr<ReaderChannel> started;
        try {
            started = restart_(card);
        } catch (const CliError&) {
            // As if it had died again at once.
        }
        // A failed start uses up a restart just as a death does. No new reader ran, so the run
        // gets the last one's exit code.
        if (!started) {
            const bool again = reader.restarts < plan_.mostRestarts;
            if (again) {
                reader.restartAt = now + restartWait(plan_, reader.restarts);
                ++reader.restarts;
            } else {
                ends_[card].gaveUp = true;
            }
            run_.readerDied(card, ends_[card].exitCode, again, reader.restarts, now);
            continue;
        }
        reader.dead.push_back(std::move(reader.channel));
        reader.channel = std::shared_ptr<ReaderChannel>(std::move(started));
        reader.running = true;
        reader.stopAsked = false;
        run_.readerStarted(card, now);
        pump_->take(card, reader.channel);
    }
}

bool RunSession::over() const {
    return std::none_of(readers_.begin(), readers_.end(), [](const Reader& reader) {
        return reader.running || reader.restartAt.has_value();
    });
}

bool RunSession::step(std::chrono::milliseconds most) {
    // Waits before taking mutex_, so stop(), attach() and inspect() are not held up by an idle
    // step.
    std::vector<std::vector<PumpEvent>> rounds = mailbox_->takeAll(most);
    std::optional<std::vector<std::optional<unsigned>>> slots;
    std::vector<RunMarker> markers;
    {
        const std::lock_guard lock(slotsMutex_);
        slots.swap(slotsFound_);
        markers.swap(markers_);
    }
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return false;
    }
    if (slots) {
        run_.cardsAt(*slots);
    }
    // A marker goes out before this step's blocks, even ones that returned earlier; its atMicros
    // tells the real order.
    for (const RunMarker& marker : markers) {
        run_.mark(marker);
    }
    for (std::vector<PumpEvent>& round : rounds) {
        for (PumpEvent& event : round) {
            if (event.ended) {
                ended(event.card, event.broken, steadyMicros());
            } else {
                readers_[event.card].sentAny = true;
                run_.take(event.card, event.message);
            }
        }
        run_.roundDone();
    }
    // Read after the rounds, so that look() does not call a card silent whose block was waiting in
    // the mailbox, and never earlier than stopAskedAt_, so the subtraction below cannot wrap.
    const uint64_t now = steadyMicros();
    run_.look(now);
    if (!stopping_) {
        restartDue(now);
    }
    if (stopping_ && now - stopAskedAt_ >= run_.endWaitMicros()) {
        for (std::size_t card = 0; card < readers_.size(); ++card) {
            if (readers_[card].running && !ends_[card].cutAtEnd) {
                // Set before the reader's end arrives, so ended() does not take it for a death.
                // The reader still counts as running until the pump reports that end, and later
                // steps do not cut it twice.
                ends_[card].cutAtEnd = true;
                readers_[card].channel->terminate();
                run_.cutAtEnd(card, now);
            }
        }
    }
    if (!over()) {
        return true;
    }
    // The run detaches every output here; finished_ then makes later attach() and detach() calls
    // do nothing.
    run_.finish(now);
    finished_ = true;
    pump_->close();
    return false;
}

}  // namespace vorlan::cli
