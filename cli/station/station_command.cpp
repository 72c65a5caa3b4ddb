// vorlan station: a host's cards recorded locally and published over MQTT.
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "broker_url.hpp"
#include "channel_layout.hpp"
#include "command.hpp"
#include "count_rule.hpp"
#include "credentials.hpp"
#include "errors.hpp"
#include "hdf5_recording.hpp"
#include "mqtt_link.hpp"
#include "output.hpp"
#include "recorder.hpp"
#include "recording_files.hpp"
#include "rotating_recording.hpp"
#include "run_cards.hpp"
#include "run_notes.hpp"
#include "run_session.hpp"
#include "run_thread.hpp"
#include "station_publisher.hpp"
#include "station_requests.hpp"
#include "steady_clock.hpp"
#include "stop_signals.hpp"
#include "topics.hpp"

namespace vorlan::cli {

namespace {

using station::CardMeta;

// In positions per block. The help of --count and of the option table below repeat this number as
// text, so a change here must be made there too.
constexpr uint64_t kDefaultStationCount = 960;
// 3'600'000'000 microseconds are 3600 seconds, the 1h that the help of --rotate-every names. The
// plan counts in microseconds, which is why the type is 64 bits wide: the number is already beyond
// a signed 32-bit integer.
constexpr uint64_t kDefaultRotateMicros = 3'600'000'000;
// The readers' pipes are taken every 20 ms: a block is in its batch well
// within the batch's 100 ms.
constexpr uint64_t kPumpRoundMicros = 20'000;
// How often the station's loop publishes what is due and takes commands.
constexpr auto kLoopEvery = std::chrono::milliseconds(20);
// How long the start waits for each broker before the run starts anyway.
constexpr auto kFirstConnectWait = std::chrono::milliseconds(5000);

// runStation and stationLayout look these options up by their long names as plain strings, so a
// name changed here must change there as well; the compiler does not notice a mismatch.
const std::array kStationOptions = {
    Option{"broker", 'b', "URL[,URL...]",
           "mqtt://HOST:PORT or mqtts://HOST:PORT; several: the nodes of one cluster"},
    Option{"name", 'N', "NAME", "the station's name in its topics (A-Z a-z 0-9 _ -)"},
    Option{"record-dir",
           '\0',
           "DIR",
           "where its recordings go (default: the current directory)",
           {},
           true},
    Option{"data", '\0', "", "publish the values too, in batches of about 100 ms"},
    Option{"slot", 's', "N", "a card's slot, 0 to 15; once per card (default: every card found)"},
    Option{"count", 'c', "N", "positions per block, 1 to 81920 (default 960)"},
    Option{"channels", '\0', "N", "value j is channel j % N (default 8)"},
    Option{"layout", '\0', "FILE", "the channels' names, units and scales (JSON)", {}, true},
    Option{"rotate-every", '\0', "DURATION", "a new file after DURATION (default 1h)"},
    Option{"no-record", '\0', "", "start without a recording (a command starts one)"},
    Option{"backlog", '\0', "SECONDS",
           "keep SECONDS of values for a broker that is away (default 30)"},
    Option{
        "credentials", '\0', "FILE", "the broker's user name and password (see below)", {}, true},
    Option{"ca-file", '\0', "FILE", "the CA of an mqtts broker's certificate", {}, true},
};

// The station's recording: a rotating HDF5 recording in the folder,
// attached to the run while it lasts; started and stopped by commands.
class StationRecording {
  public:
    // Keeps references to the session, the signals and the publisher, so those three must outlive
    // this object. In runStation they are declared before it, and are therefore destroyed after
    // it.
    StationRecording(RunSession& session, RecordingDescription description,
                     std::filesystem::path folder, std::string name, RotationPlan rotation,
                     StopSignals& signals, station::StationPublisher& publisher)
        : session_(session),
          description_(std::move(description)),
          folder_(std::move(folder)),
          name_(std::move(name)),
          rotation_(rotation),
          signals_(signals),
          publisher_(publisher) {}
    // Neither copied nor moved: the callback given to the rotating recording holds this object's
    // address, and the destructor detaches the recorder from the session, which must happen once.
    StationRecording(const StationRecording&) = delete;
    StationRecording& operator=(const StationRecording&) = delete;
    // Covers the ways out of runStation that skip finish(), such as an exception: a recorder still
    // attached is taken off the session before it is destroyed. After finish() there is no
    // recorder left and this does nothing.
    ~StationRecording() { stop(); }

    // The recording's first file, or why it could not start.
    std::pair<bool, std::string> start() {
        // One recording at a time. MQTT may deliver a QoS 1 command twice; the second record-start
        // ends here with a refusal and leaves the running recording as it is.
        if (recorder_) {
            return {false, "a recording runs already: " + current_};
        }
        // The path is only the stem: for the folder /data and the name bench-a it is
        // /data/bench-a.h5, and the naming by start time turns it into one file name per piece.
        const RecordingTarget target{(folder_ / (name_ + ".h5")).string(), Format::kCsvWide, false,
                                     PieceNaming::kStartTime, true};
        // A name already taken becomes an answer instead of an exception, because start() also
        // serves commands, and a refused command must not end the station. At the station's start,
        // runStation turns the same answer into an error exit.
        try {
            refuseTakenNames(target);
        } catch (const CliError& error) {
            return {false, error.what()};
        }
        // Shared with the callback below, which is called for each new piece long after start()
        // has returned.
        auto files =
            std::make_shared<RecordingFiles>(target, valuesWritable(description_.count), signals_);
        // The path of the piece now open, empty until the first one opens. The callback writes it
        // and finishLocked reads it through opened_, so both see the same string.
        auto opened = std::make_shared<std::string>();
        // The callback runs once per piece and opens its file. For the first piece the path is
        // still empty, so only "opened" is reported. For a later piece n it reports the old path
        // as "closed" with n - 1, then the new one as "opened" with n; the old path must be
        // reported before it is overwritten.
        recorder_ = std::make_unique<Recorder>(std::make_unique<RotatingRecording>(
            description_, rotation_, [this, files, opened](const RecordingDescription& piece) {
                auto format = files->open(piece);
                const uint64_t now = steadyMicros();
                if (!opened->empty()) {
                    publisher_.fileEvent(*opened, "closed", piece.piece - 1, now);
                }
                *opened = files->lastPath();
                publisher_.fileEvent(*opened, "opened", piece.piece, now);
                current_ = *opened;
                return format;
            }));
        opened_ = opened;
        // Attached last, when the recorder and the shared path are both in place, since the
        // session may hand it blocks from here on.
        session_.attach(*recorder_);
        // The answer holds the pattern with a literal "<start>", not a real file name. The real
        // names go out in the "opened" events.
        return {true, (folder_ / (name_ + "-<start>.h5")).string()};
    }

    // The file it was writing last, or why there was none.
    std::pair<bool, std::string> stop() {
        if (!recorder_) {
            return {false, "no recording runs"};
        }
        // Detached before it is finished, so that the running session hands no block to a recorder
        // that is closing its file.
        session_.detach(*recorder_);
        // This also clears recorder_, so the answer below comes from lastFile_, which outlives the
        // recording.
        finishLocked();
        return {true, lastFile_};
    }

    // After the run's end (it gave the recording its last gaps).
    void finish() {
        // No detach here, unlike stop(): the caller has ended the run first. Without a recording,
        // as after record-stop or with --no-record, there is nothing to do.
        if (recorder_) {
            finishLocked();
        }
    }

    [[nodiscard]] bool running() const { return recorder_ != nullptr; }

  private:
    // Needs a recorder; both callers test for one. The recorder is finished first, so that the
    // path read next is that of the last piece. No "closed" event goes out when no file was ever
    // opened. A write error is printed and not thrown, as the station goes on without the
    // recording, and it must be read before the recorder is reset.
    void finishLocked() {
        recorder_->finish();
        lastFile_ = opened_ ? *opened_ : std::string();
        if (!lastFile_.empty()) {
            publisher_.fileEvent(lastFile_, "closed", 0, steadyMicros());
        }
        if (recorder_->error()) {
            std::cerr << "vorlan: " << recorder_->error()->what() << "\n";
        }
        recorder_.reset();
        opened_.reset();
        current_.clear();
    }

    RunSession& session_;
    RecordingDescription description_;
    std::filesystem::path folder_;
    std::string name_;
    RotationPlan rotation_;
    StopSignals& signals_;
    station::StationPublisher& publisher_;
    // Set exactly while a recording runs; start(), stop() and finish() all decide by it.
    std::unique_ptr<Recorder> recorder_;
    std::shared_ptr<std::string> opened_;
    // The path of the open piece, kept for the refusal of a second start; empty when no recording
    // runs.
    std::string current_;
    // The last path of the recording that ended most recently. It is not cleared with the others,
    // because stop() returns it after the recorder is gone.
    std::string lastFile_;
};

// The link's messages to the publisher and the station's loop.
class LinkOutbox final : public station::Outbox {
  public:
    // Set after construction because the two need each other: the publisher takes the outbox when
    // it is made, and the link's callback takes the publisher. The link must then stay alive as
    // long as anything is published.
    void use(station::MqttLink& link) { link_ = &link; }
    [[nodiscard]] bool connected() const override { return link_ != nullptr && link_->connected(); }
    bool publish(const std::string& topic, std::string_view payload, int qos,
                 bool retain) override {
        // Before use() this gives false, the same answer as for a link that is down, so the
        // publisher needs no case of its own for it.
        return link_ != nullptr && link_->publish(topic, payload, qos, retain);
    }

  private:
    station::MqttLink* link_ = nullptr;
};

// A layout file decides the channels, and --channels beside it is only a check: a file of 16
// channels with --channels 8 is a usage error, with --channels 16 it is accepted. Without a file
// the layout is a plain one of --channels, or of the default number.
ChannelLayout stationLayout(const ParsedArgs& args, const std::string& hint) {
    std::optional<unsigned> channels;
    if (args.has("channels")) {
        channels =
            static_cast<unsigned>(args.number("channels", kDefaultChannels, 1, kMostChannels));
    }
    if (const auto file = args.value("layout")) {
        ChannelLayout layout = readLayoutFile(*file);
        if (channels && layout.size() != *channels) {
            throw UsageError("the layout " + *file + " has " + std::to_string(layout.size()) +
                                 " channels, and --channels says " + std::to_string(*channels) +
                                 hint,
                             "station");
        }
        return layout;
    }
    return plainLayout(channels.value_or(kDefaultChannels));
}

int runStation(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    const std::string hint = "; see 'vorlan station --help'";
    if (!args.positionals().empty()) {
        throw UsageError("station takes no arguments, only options" + hint, "station");
    }
    const auto brokerList = args.value("broker");
    if (!brokerList) {
        throw UsageError("give the broker with --broker mqtt://HOST:PORT" + hint, "station");
    }
    // cleanSession keeps its default, true, so the broker holds no queue for a station that is
    // away: a command sent during an outage is not delivered later, unless it was published as
    // retained.
    station::LinkOptions linkOptions;
    linkOptions.brokers = station::parseBrokerUrls(*brokerList);
    const std::string name = args.value("name").value_or("");
    if (!station::validStationName(name)) {
        throw UsageError(
            "--name takes 1 to 64 of A-Z, a-z, 0-9, '_' and '-' (a topic level)" + hint, "station");
    }
    std::error_code error;
    // Made absolute so that the paths in events and answers, which are read on other hosts, do not
    // depend on the directory the station was started in. The error_code forms report a bad path
    // here as a usage error instead of throwing.
    std::filesystem::path recordDir =
        std::filesystem::absolute(args.value("record-dir").value_or("."), error);
    if (error || !std::filesystem::is_directory(recordDir, error)) {
        throw UsageError("--record-dir must be a folder that exists" + hint, "station");
    }
    // Checked before the cards are looked for and the broker is called, so that a build which
    // cannot record says so at once.
    if (!hdf5Built() && !args.has("no-record")) {
        throw UsageError(
            std::string(kNoHdf5) + "; a station records HDF5 (or give --no-record)" + hint,
            "station");
    }
    RotationPlan rotation{kDefaultRotateMicros, std::nullopt};
    if (const auto every = args.value("rotate-every")) {
        // An empty result means that the text was no duration above 0. It replaces the default of
        // one hour, so it must be refused here and not passed on.
        rotation.everyMicros = parseDurationMicros(*every);
        if (!rotation.everyMicros) {
            throw UsageError("--rotate-every takes a time above 0 such as 30s, 10m or 1h, not '" +
                                 *every + "'" + hint,
                             "station");
        }
    }
    const ChannelLayout layout = stationLayout(args, hint);
    const bool data = args.has("data");
    linkOptions.credentials = station::readCredentials(args.value("credentials"));
    linkOptions.caFile = args.value("ca-file").value_or("");
    // A broker closes the older connection when a second client comes with the same id. Two
    // stations of one name would therefore keep throwing each other off, so each needs a name of
    // its own.
    linkOptions.clientId = "vorlan-station-" + name;
    // Goes to the same retained status topic as the last message at a clean stop, so a late
    // subscriber finds one current state there. The text is made now and held by the broker: its
    // time is that of the station's start, not that of the loss.
    linkOptions.will = station::Will{
        station::statusTopic(name),
        station::statusJson(false, "connection lost", VORLAN_CLI_VERSION, utcMicrosNow()), true};
    const CountReading reading = readCount(args, kDefaultStationCount, "station");
    const auto count = static_cast<uint32_t>(reading.requested);
    std::vector<unsigned> slots;
    // Without --slot the list stays empty, which stands for every card found.
    for (const uint64_t slot : args.numbers("slot", 0, kLastSlot)) {
        slots.push_back(static_cast<unsigned>(slot));
    }

    const RunCards started = findRunCards(context, slots, count);
    // Taken once, before the loop, so that the metas of all cards carry the same run and can be
    // matched to each other.
    const int64_t run = utcMicrosNow();
    std::vector<CardMeta> metas;
    metas.reserve(started.recorded.size());
    for (const RecordedCard& card : started.recorded) {
        metas.push_back(CardMeta{name, card, count, layout, VORLAN_CLI_VERSION, run, data});
    }

    Output console("-");
    StopSignals signals(console);
    LinkOutbox outbox;
    station::PublisherPlan publisherPlan{name, VORLAN_CLI_VERSION, data};
    if (const auto backlog = args.seconds("backlog")) {
        // Seconds to microseconds: --backlog 30 gives 30'000'000. Without the option the plan
        // keeps its own default.
        publisherPlan.backlogMicros = static_cast<uint64_t>(*backlog * 1e6);
    }
    station::StationPublisher publisher(publisherPlan, metas, outbox, utcMicrosAt);
    station::StationRequests requests(name);
    // The callbacks run in the link's thread and hold references to the requests, the publisher
    // and the signals. Those are declared above the link, so they are destroyed after it; keep
    // that order. Commands are only put aside here and are carried out by the loop below, so the
    // network thread does not wait for a recording to start or stop.
    station::MqttLink link(
        linkOptions,
        [&requests](const std::string& topic, std::string_view payload) {
            requests.take(topic, payload);
        },
        [&publisher, &context, &signals](bool up, const std::string& broker,
                                         const std::string& why) {
            publisher.linkChanged(up, broker, why);
            // A stop of its own is no news.
            if (!context.quiet && (up || !signals.requested())) {
                std::cerr << "vorlan: " << (up ? "connected to " : "lost the broker ") << broker
                          << (up || why.empty() ? "" : ": " + why) << "\n";
            }
        });
    // Before the first connection: its callback tells the publisher, and what the publisher sends
    // in answer would be refused while the outbox has no link.
    outbox.use(link);
    // The wait counts per broker: a cluster of three that does not answer can delay the start by
    // 15 seconds.
    const auto [refusal, message] = link.connectFirst(kFirstConnectWait);
    if (refusal != station::LinkRefusal::kNone && refusal != station::LinkRefusal::kUnreachable) {
        // A broker that refuses this station refuses it again: no run.
        throw CliError(kExitBroker, message);
    }
    // Being unreachable may pass, so the run goes on and the link's thread keeps trying.
    if (refusal == station::LinkRefusal::kUnreachable && !context.quiet) {
        std::cerr << "vorlan: warning: " << message
                  << "; recording meanwhile, and connecting again\n";
    }
    // "+" stands for exactly one topic level, so a single subscription takes in every command
    // name. The link repeats it on each new connection, so it is made once, even when no broker
    // answered.
    link.subscribe(station::commandTopic(name, "+"), 1);

    // The readers start only once the broker has not refused the station, so that an exit for bad
    // credentials leaves no reader to stop.
    std::vector<std::shared_ptr<ReaderChannel>> readers = started.startReaders(context);
    SessionPlan sessionPlan;
    sessionPlan.run.pumpRoundMicros = kPumpRoundMicros;
    RunSession session(started.runCards, std::move(readers), started.restarter(context),
                       sessionPlan);
    RunNotes notes(started.names, context.quiet, false);
    session.attach(notes);
    session.attach(publisher);
    RecordingDescription description;
    description.cards = started.recorded;
    description.count = count;
    description.layout = layout;
    description.version = VORLAN_CLI_VERSION;
    // Declared after the session and the publisher, since its destructor may still use both.
    StationRecording recording(session, description, recordDir, name, rotation, signals, publisher);
    // Before the run's thread: the file holds the run's first block.
    if (!args.has("no-record")) {
        const auto [ok, why] = recording.start();
        if (!ok) {
            throw CliError(kExitOutputFailed, why);
        }
    }
    RunThread runThread(session);
    // Only now does the link connect again by itself; connectFirst tried each broker just once.
    link.start();

    if (!context.quiet) {
        std::cerr << "vorlan: station " << name << ": " << started.recorded.size()
                  << (started.recorded.size() == 1 ? " card" : " cards") << ", publishing under "
                  << station::kTopicRoot << "/" << name << "/; Ctrl-C ends it\n";
    }
    std::vector<CardSummary> summaries(started.recorded.size());
    while (!signals.requested()) {
        const uint64_t now = steadyMicros();
        // The summaries are copied out inside the callback and published after inspect() has
        // returned, so the run is not held up by the publishing. The vector is sized once and
        // reused in each round, and the double bound keeps the index within both it and the run.
        session.inspect([&summaries, now](const Run& run) {
            for (std::size_t i = 0; i < summaries.size() && i < run.cardCount(); ++i) {
                summaries[i] = run.summary(i, now);
            }
            return 0;
        });
        publisher.tick(now, summaries);
        for (station::StationRequest& request : requests.takeAll()) {
            // Starts as a failure with the request's own error. A request that was already found
            // bad skips the commands below and is answered with that text.
            std::pair<bool, std::string> answer{false, request.error};
            if (request.error.empty()) {
                if (request.command == "record-start") {
                    answer = recording.start();
                } else if (request.command == "record-stop") {
                    answer = recording.stop();
                } else if (request.command == "marker") {
                    session.mark(request.text, "mqtt");
                    answer = {true, ""};
                }
            }
            // The answer's text is the file on success and the error on failure. A record-stop
            // that worked gives ok true, an empty error and the last path; one with no recording
            // gives ok false, "no recording runs" and an empty file. A marker that worked leaves
            // both empty.
            outbox.publish(
                station::replyTopic(name, request.command),
                station::replyJson(request.id, answer.first, answer.first ? "" : answer.second,
                                   answer.first ? answer.second : ""),
                1, false);
        }
        // Also sets how soon a stop signal is noticed: up to about 20 ms after it came, plus the
        // time of the round in progress.
        std::this_thread::sleep_for(kLoopEvery);
    }
    // The order matters. The run ends first and gives the recording its last gaps; the recording
    // then closes its file and reports it; the publisher sends what is left, that event included;
    // and the link goes last, with "offline" as its final message. Closing the link earlier would
    // lose the rest.
    runThread.finish();
    recording.finish();
    publisher.flushAll(steadyMicros());
    link.stop(std::pair(station::statusTopic(name),
                        station::statusJson(false, "stopped", VORLAN_CLI_VERSION, utcMicrosNow())));
    // The loop above ends only by a signal, so an orderly end gives this code too, not 0.
    return kExitInterrupted;
}

}  // namespace

// The help repeats values that live in the code, such as the hour of --rotate-every, the topics
// and the exit codes, so they must be changed together.
const Command kStationCommand{
    "station",
    "record the cards and publish them to an MQTT broker",
    "vorlan station --broker URL[,URL...] --name NAME [--record-dir DIR] [--data] [--slot N]... "
    "[--count N] [--channels N | --layout FILE] [--rotate-every DURATION] [--no-record] "
    "[--backlog SECONDS] "
    "[--credentials FILE] [--ca-file FILE]",
    "A headless service for a host with cards. It records every card (all found,\n"
    "or those of --slot) into HDF5 files in --record-dir, NAME-<start in UTC>.h5,\n"
    "a new one every hour (--rotate-every): those files are the station's truth.\n"
    "Meanwhile it publishes the cards under vorlan/NAME/ on the broker:\n"
    "  status            retained: online; offline when it stops or is lost\n"
    "  CARD/meta         retained: the card, its channel layout and units\n"
    "  CARD/stats        every second: per channel min, max, mean, RMS; the rate\n"
    "  CARD/events       gaps, state changes, markers, files, broker outages\n"
    "  CARD/data         with --data: the values, about every 100 ms (binary)\n"
    "  cmd/record-start, cmd/record-stop, cmd/marker   commands, each answered\n"
    "                    on reply/COMMAND\n"
    "CARD is the card's serial number (or path) with '/', '+', '#' and '%' as\n"
    "%2F, %2B, %23 and %25. docs/station-payloads.md gives every payload.\n\n"
    "A broker that is down or unreachable never stops the recording: the station\n"
    "connects again with back-off (to the next URL of a cluster each time), and\n"
    "once back it publishes the values of the last --backlog seconds it kept;\n"
    "its events name each older span it could not publish. A broker that\n"
    "refuses the station at the start (its user name or password, its access, a\n"
    "TLS certificate) ends it with exit code 6.\n\n"
    "The user name and password never go on the command line: give them in\n"
    "VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD, or in a file (--credentials)\n"
    "of lines username=NAME and password=SECRET that only its user can read.\n"
    "Who may publish commands is the broker's to decide (its users and ACL;\n"
    "docs/stations.md has an ACL file).\n\n"
    "Ctrl-C or SIGTERM ends it, the recording's file whole (exit code 130).\n\n"
    "example:\n"
    "  $ VORLAN_MQTT_USERNAME=bench-a VORLAN_MQTT_PASSWORD=... \\\n"
    "      vorlan station --broker mqtts://broker:8883 --ca-file ca.pem --name bench-a --data",
    kStationOptions,
    runStation,
};

}  // namespace vorlan::cli
