// A run of the cards with its readers: the readers' pipes taken in the
// pump's thread, their messages handed to the run (run.hpp) in the thread
// that calls step(), a reader that dies started again, and the end of the
// run: every reader asked to stop after its block in progress, and one
// still in its block after the end wait ended.
//
// The pump hands each round to a mailbox and goes on; step() takes from it.
// So whatever an output does (a file on a slow disk, the panel's model
// locked by a page), the pump never waits for it, and a reader's pipe
// never fills because of it; a run whose outputs fall 64 MB behind makes
// the pump wait, as any host that does not keep up would.
#ifndef VORLAN_CLI_RUN_SESSION_HPP
#define VORLAN_CLI_RUN_SESSION_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reader_channel.hpp"
#include "reader_pump.hpp"
#include "run.hpp"

namespace vorlan::cli {

struct SessionPlan {
    RunSettings run;
    // A reader that dies is started again after firstRestartMicros, then
    // after twice as long each time, at most mostRestarts times a run;
    // after that its card has ended for the rest of the run.
    unsigned mostRestarts = 5;
    uint64_t firstRestartMicros = 1'000'000;
};

// How a card's reader ended, once the run is over.
struct ReaderEnd {
    int exitCode = 0;
    bool cutAtEnd = false;  // ended by the run, inside its block at the end
    bool gaveUp = false;    // died more often than the restarts allow
};

class RunSession {
  public:
    // Starts a reader anew for card (one that may find its card gone);
    // throws CliError when it cannot.
    using ReaderStart = std::function<std::unique_ptr<ReaderChannel>(std::size_t card)>;

    // readers[i] reads cards[i], already started.
    RunSession(std::vector<RunCard> cards, std::vector<std::shared_ptr<ReaderChannel>> readers,
               ReaderStart restart, SessionPlan plan);
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;
    // Ends every reader still running at once, and waits for them.
    ~RunSession();

    // Hands on what came, waiting at most `most` for it, and what time
    // brings (a silence, a restart due, the end wait run out). False once
    // the run is over: every reader has ended and every output has had the
    // end (Run::finish).
    bool step(std::chrono::milliseconds most);
    // Every reader stops after its block in progress; the end wait starts.
    void stop();

    // From any thread: an output gets the run's events from now on, or no
    // more (with the gaps open now and its figures).
    void attach(RunOutput& output);
    void detach(RunOutput& output);
    // From any thread: where the tool's own search finds the cards now;
    // the run takes it at its next step. Never waits for the run, which
    // may itself be waiting for an output.
    void cardsAt(std::span<const std::optional<unsigned>> slots);
    // From any thread: a user's marker, timed now; every output attached
    // gets it at the run's next step.
    void mark(std::string text, std::string source);
    // From any thread: reads the run under its lock.
    template <typename Look>
    auto inspect(Look&& look) const {
        const std::lock_guard lock(mutex_);
        return look(run_);
    }

    // The card whose reader found no card at the start (or could not load
    // the card library; its exit code says which), when one did: the run
    // was stopped for it.
    [[nodiscard]] std::optional<std::size_t> cannotOpen() const;
    // Valid once step() returned false.
    [[nodiscard]] const std::vector<ReaderEnd>& readerEnds() const { return ends_; }

  private:
    class Mailbox;
    struct Reader {
        std::shared_ptr<ReaderChannel> channel;
        std::vector<std::shared_ptr<ReaderChannel>> dead;  // waited for, kept to the end
        bool running = true;
        bool stopAsked = false;
        bool sentAny = false;
        unsigned restarts = 0;
        std::optional<uint64_t> restartAt;
    };

    void ended(std::size_t card, bool broken, uint64_t now);
    void restartDue(uint64_t now);
    void stopLocked(uint64_t now);
    [[nodiscard]] bool over() const;

    SessionPlan plan_;
    ReaderStart restart_;
    mutable std::mutex mutex_;  // guards run_, readers_, the outputs' calls
    std::mutex slotsMutex_;     // guards slotsFound_ alone
    std::optional<std::vector<std::optional<unsigned>>> slotsFound_;
    std::vector<RunMarker> markers_;  // guarded by slotsMutex_ too
    Run run_;
    std::vector<Reader> readers_;
    std::vector<ReaderEnd> ends_;
    std::optional<std::size_t> cannotOpen_;
    bool stopping_ = false;
    uint64_t stopAskedAt_ = 0;
    bool finished_ = false;
    std::unique_ptr<Mailbox> mailbox_;
    std::unique_ptr<ReaderPump> pump_;
};

}  // namespace vorlan::cli

#endif
