#include "acquisition.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "count_rule.hpp"
#include "errors.hpp"
#include "recorder.hpp"
#include "result_messages.hpp"
#include "row_recording.hpp"
#include "run_session.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {

namespace {

// How often the blocks that came are handed to the output: a row written
// 100 ms after its block came is as good as one written at once, and each
// round wakes the tool twice (the pump, the run).
constexpr uint64_t kPumpRoundMicros = 100'000;
// How often the loop looks at the stop flag and the clock while no block
// comes.
constexpr auto kLookEvery = std::chrono::milliseconds(50);

// The recorder keeps its failure as a plain CliError: a closed pipe comes
// back as OutputClosed, which the tool ends on quietly, whichever write saw
// it first (the recorder's or the last flush).
[[noreturn]] void throwRecorderError(const CliError& error) {
    if (error.code() == kExitOutputClosed) {
        throw OutputClosed();
    }
    throw error;
}

}  // namespace

AcquisitionEnd acquire(std::span<CardChannel> cards, const AcquisitionPlan& plan, Format format,
                       Output& output, const std::atomic<bool>& stop, AcquisitionStatus& status,
                       std::unique_ptr<RecordingFormat> recording) {
    std::vector<RunCard> runCards;
    std::vector<RecordedCard> recorded;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<ReaderChannel>> readers;
    for (CardChannel& card : cards) {
        runCards.push_back({card.card, card.slot, {}, {}});
        recorded.push_back({card.card.name(), card.slot, card.card.serial, card.card.path, {}, {}});
        names.push_back(card.card.name());
        readers.push_back(card.channel);
    }
    SessionPlan sessionPlan;
    sessionPlan.run.blocksPerCard = plan.blocks;
    sessionPlan.run.leastEndWaitMicros = plan.leastEndWaitMicros;
    sessionPlan.run.pumpRoundMicros = kPumpRoundMicros;
    sessionPlan.firstRestartMicros = plan.firstRestartMicros;
    if (!plan.restartReader) {
        sessionPlan.mostRestarts = 0;
    }
    RunSession session(std::move(runCards), std::move(readers), plan.restartReader, sessionPlan);

    if (!recording) {
        recording = std::make_unique<RowRecording>(format, valuesWritable(plan.count),
                                                   std::move(recorded), output);
    }
    Recorder recorder(std::move(recording));
    RunNotes notes(names, plan.quiet, status.progressShown, plan.summaryAlways);
    session.attach(recorder);
    session.attach(notes);
    status.setNotes(&notes);
    // The progress line stops asking them before they go, however this ends.
    const struct NotesShown {
        AcquisitionStatus& status;
        ~NotesShown() { status.setNotes(nullptr); }
    } shown{status};

    // A card gone or back moves the others (the library numbers the cards
    // it finds in order); the readers of those read on and never hear it.
    std::vector<std::pair<unsigned, bool>> placesSeen;
    const auto places = [&] {
        return session.inspect([](const Run& run) {
            std::vector<std::pair<unsigned, bool>> seen;
            for (std::size_t i = 0; i < run.cardCount(); ++i) {
                seen.emplace_back(run.slot(i), run.health(i) == CardHealth::kGone);
            }
            return seen;
        });
    };
    placesSeen = places();

    const uint64_t durationMicros = plan.duration ? static_cast<uint64_t>(*plan.duration * 1e6) : 0;
    bool stoppedByUser = false;
    bool stopAsked = false;
    while (session.step(kLookEvery)) {
        if (recorder.error()) {
            // Every reader ends at once (the session's end), the rows
            // written stay whole.
            throwRecorderError(*recorder.error());
        }
        if (const auto start = recorder.startMicros(); start && !status.started) {
            status.startMicros = *start;
            status.started = true;
        }
        status.values = recorder.values();
        status.blocks = recorder.blocks();
        if (plan.searchSlots) {
            if (auto now = places(); now != placesSeen) {
                const std::vector<std::optional<unsigned>> found = plan.searchSlots();
                session.cardsAt(found);
                // Where the run has them from its next step on.
                for (std::size_t i = 0; i < now.size() && i < found.size(); ++i) {
                    if (found[i]) {
                        now[i].first = *found[i];
                    }
                }
                placesSeen = std::move(now);
            }
        }
        if (stop && !stoppedByUser) {
            stoppedByUser = true;
            status.stopping = true;
            if (!plan.quiet && !status.progressShown) {
                std::fprintf(stderr,
                             "vorlan: stopping after the block in progress of each card; a "
                             "second Ctrl-C stops at once\n");
            }
        }
        const auto start = recorder.startMicros();
        const uint64_t now = steadyMicros();
        const bool durationOver =
            plan.duration && start && now > *start && now - *start >= durationMicros;
        // Every card has its blocks (a reader started anew reads on until
        // it is stopped).
        const bool blocksDone = plan.blocks && session.inspect([&](const Run& run) {
            for (std::size_t i = 0; i < run.cardCount(); ++i) {
                if (run.blocks(i) < *plan.blocks && run.health(i) != CardHealth::kEnded) {
                    return false;
                }
            }
            return true;
        });
        if (!stopAsked && (stoppedByUser || durationOver || blocksDone)) {
            stopAsked = true;
            session.stop();
        }
    }
    status.values = recorder.values();
    status.blocks = recorder.blocks();
    // Written out and closed (a file of the row formats: by the caller).
    recorder.finish();
    if (recorder.error()) {
        throwRecorderError(*recorder.error());
    }
    output.flush();

    const std::vector<ReaderEnd>& ends = session.readerEnds();
    if (const auto card = session.cannotOpen()) {
        if (ends[*card].exitCode == kExitLibrary) {
            throw CliError(kExitLibrary,
                           "card " + names[*card] + ": its reader could not load the card library");
        }
        throw resultError(Call::kOpen, VORLAN_OPEN_FAILED,
                          {cards[*card].slot, plan.count, 0, plan.simulated});
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].gaveUp || (!plan.restartReader && ends[i].exitCode != kExitSuccess &&
                               !ends[i].cutAtEnd && !stoppedByUser)) {
            const unsigned slot = session.inspect([&](const Run& run) { return run.slot(i); });
            throw CliError(kExitCardError,
                           "card " + names[i] + " (slot " + std::to_string(slot) +
                               "): its reader ended with exit code " +
                               std::to_string(ends[i].exitCode) +
                               "; the rows written are whole, and the other cards' rows are "
                               "all there");
        }
    }
    if (!stoppedByUser) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const auto [blocks, anyFrame, slot] = session.inspect([&](const Run& run) {
                return std::tuple(run.blocks(i), run.anyFrame(i), run.slot(i));
            });
            if (blocks != 0 && !anyFrame) {
                throw resultError(Call::kReadBlock, -1,
                                  {slot, VORLAN_FILL_LIMIT(plan.count), 0, plan.simulated});
            }
        }
    }
    return stoppedByUser ? AcquisitionEnd::kStopped : AcquisitionEnd::kDone;
}

}  // namespace vorlan::cli
