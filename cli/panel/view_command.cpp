// vorlan view: the live test panel in the browser.
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "access_rules.hpp"
#include "browser.hpp"
#include "card_commands.hpp"
#include "card_list.hpp"
#include "card_search.hpp"
#include "channel_layout.hpp"
#include "command.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "output.hpp"
#include "panel_model.hpp"
#include "panel_recording.hpp"
#include "panel_server.hpp"
#include "platform/files.hpp"
#include "reader_process.hpp"
#include "reader_start.hpp"
#include "result_messages.hpp"
#include "run_cards.hpp"
#include "run_notes.hpp"
#include "run_session.hpp"
#include "run_thread.hpp"
#include "stop_signals.hpp"

namespace vorlan::cli {

namespace {

// Small blocks: a value reaches the page soon after its report.
constexpr uint64_t kDefaultViewCount = 480;
// The page is sent 50 updates a second: a block should reach it within
// about one of them (a block of the default count takes 20 ms at 1000
// reports a second).
constexpr uint64_t kPumpRoundMicros = 20'000;

// The numbers in these texts are typed by hand: 480 repeats kDefaultViewCount and 64 repeats
// kViewMostChannels, so each pair has to change together.
const std::array kViewOptions = {
    Option{"slot", 's', "N",
           "a card's slot, 0 to 15; give it once per card (default: every card found)"},
    Option{"count", 'c', "N", "positions per block, 1 to 81920 (default 480)"},
    Option{"port", 'p', "PORT", "serve on PORT (default: a free port)"},
    Option{"listen", '\0', "ADDRESS", "listen on ADDRESS instead of 127.0.0.1 (prints a warning)"},
    Option{"record-dir",
           '\0',
           "DIR",
           "where the page's recordings go (default: the current directory)",
           {},
           true},
    Option{"channels", '\0', "N",
           "value j of a block is channel j % N, 1 to 64 (default 8, or the layout's)"},
    Option{"layout", '\0', "FILE",
           "the channels' names, units and scales (JSON; see docs/recording-layout.md)"},
    Option{"no-browser", '\0', "", "print the address only; do not open a browser"},
};

// The most channels the page splits a card's values into.
constexpr unsigned kViewMostChannels = 64;

// The channel layout the page starts with: --layout FILE, or --channels N
// plain channels, or the simulated card's eight.
ChannelLayout viewLayout(const ParsedArgs& args, const std::string& hint) {
    std::optional<ChannelLayout> layout;
    if (const auto file = args.value("layout")) {
        layout = readLayoutFile(*file);
    }
    // Both options may be given when they agree: --channels 4 with a layout of 4 channels keeps
    // the layout's names and scales, and with a layout of 6 it is refused.
    if (args.has("channels")) {
        const auto channels =
            static_cast<unsigned>(args.number("channels", kDefaultChannels, 1, kViewMostChannels));
        if (layout && layout->size() != channels) {
            throw UsageError("--channels " + std::to_string(channels) + " and a layout of " +
                                 std::to_string(layout->size()) + " channels disagree" + hint,
                             "view");
        }
        if (!layout) {
            layout = plainLayout(channels);
        }
    }
    if (!layout) {
        return plainLayout(kDefaultChannels);
    }
    // Only a layout file given without --channels can get here with too many: --channels itself
    // ends at 64, and a layout of another size was refused above.
    if (layout->size() > kViewMostChannels) {
        throw UsageError("the panel shows at most " + std::to_string(kViewMostChannels) +
                             " channels, the layout has " + std::to_string(layout->size()) + hint,
                         "view");
    }
    return *layout;
}

// Checks the options before it touches a card, then builds the run, the recording and the server
// on top of each other, and waits in this thread until a stop is asked for. Serving and the run
// have threads of their own.
int runView(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    const std::string hint = "; see 'vorlan view --help'";
    if (!args.positionals().empty()) {
        throw UsageError("view takes no arguments, only options" + hint, "view");
    }
    std::vector<unsigned> wanted;
    for (const uint64_t slot : args.numbers("slot", 0, kLastSlot)) {
        wanted.push_back(static_cast<unsigned>(slot));
    }
    // The default 0 lies outside the accepted 1 to 65535, so it can only mean that no port was
    // given; the server then takes a free one, and the error text below leaves the port out.
    const auto port = static_cast<unsigned>(args.number("port", 0, 1, 65535));
    const std::string listen = args.value("listen").value_or("127.0.0.1");
    if (listen.empty()) {
        throw UsageError("--listen needs an address" + hint, "view");
    }
    std::filesystem::path recordDir =
        platform::pathFromText(args.value("record-dir").value_or("."));
    std::error_code error;
    // Made absolute once, so the folder stays the same whatever the current directory is later.
    // The error_code forms turn a bad path into the usage error below instead of a filesystem
    // exception; a failure here skips the second call, which would overwrite the error.
    recordDir = std::filesystem::absolute(recordDir, error);
    if (error || !std::filesystem::is_directory(recordDir, error)) {
        throw UsageError("--record-dir must be a folder that exists" + hint, "view");
    }
    ChannelLayout layout = viewLayout(args, hint);
    const bool layoutGiven = args.has("layout");
    const CountReading reading = readCount(args, kDefaultViewCount, "view");
    const uint64_t requested = reading.requested;

    // Asked for only now, so a mistyped option is reported without the card library being needed.
    const LibraryTable& library = context.library();
    const auto count = static_cast<uint32_t>(requested);
    RunCards found = findRunCards(context, wanted, count);
    std::vector<panel::CardDescription> cards;
    cards.reserve(found.recorded.size());
    // Copied rather than moved: found.recorded is needed again for the recording below.
    for (const RecordedCard& card : found.recorded) {
        cards.push_back({card.slot, card.name, card.manufacturer, card.product});
    }
    Output console("-");
    StopSignals signals(console);
    std::vector<std::shared_ptr<ReaderChannel>> readers = found.startReaders(context);

    // The order of these locals matters. The session, the recording, the commands and the server
    // hold on to what was made before them, and locals are destroyed in reverse, so the server
    // goes before the model and session its callbacks use, also when a bind error is thrown.
    panel::PanelModel model(std::move(cards), context.simulated, count);
    // Set before the recording is made, which takes its layout from the model.
    model.useLayout(std::move(layout), layoutGiven);
    SessionPlan sessionPlan;
    sessionPlan.run.pumpRoundMicros = kPumpRoundMicros;
    RunSession session(found.runCards, std::move(readers), found.restarter(context), sessionPlan);
    RunNotes notes(found.names, context.quiet, false);
    session.attach(model);
    session.attach(notes);
    // The run's own thread: the blocks reach the model and a recording here,
    // never in the threads that serve the page.
    RunThread runThread(session);
    panel::PanelRecording recording(session, found.recorded, count, signals, recordDir,
                                    model.layout());
    // When the commands learn where the cards are now, this callback passes the slots on to the
    // run, so both go by the same places; an empty entry is a card that was not found.
    panel::CardCommands commands(
        library, found.identities, model,
        [&session](std::span<const std::optional<unsigned>> slots) { session.cardsAt(slots); });
    panel::ServerOptions options;
    options.listen = listen;
    options.port = port;
    options.token = panel::makeToken();
    options.recordDir = recordDir;
    options.mark = [&session](std::string text) { session.mark(std::move(text), "page"); };
    panel::PanelServer server(model, commands, recording, options);
    // Binding is apart from serving for two reasons: the address needs the real port when none was
    // given, and a failure can be thrown here, before a serving thread exists that would have to
    // be joined.
    const unsigned bound = server.bind();
    if (bound == 0) {
        const std::string where = listen + (port != 0 ? ":" + std::to_string(port) : "");
        if (server.portInUse()) {
            throw CliError(kExitUsage, "cannot listen on " + where + ": port " +
                                           std::to_string(port) +
                                           " is in use (another panel or program serves on "
                                           "it); give another --port, or none for a free one");
        }
        throw CliError(kExitUsage, "cannot listen on " + where +
                                       " (not an address of this machine, or not allowed); give "
                                       "another --port or --listen");
    }
    const std::string shownHost = listen == "0.0.0.0" || listen == "::" ? "127.0.0.1" : listen;
    const std::string address =
        "http://" + (shownHost.find(':') != std::string::npos ? "[" + shownHost + "]" : shownHost) +
        ":" + std::to_string(bound) + "/?token=" + options.token;
    if (listen != "127.0.0.1" && listen != "localhost" && listen != "::1") {
        std::cerr << "vorlan: warning: the panel listens on " << listen
                  << ", not only on this machine: anyone who can reach it and has the token can "
                     "write to the cards\n";
    }
    std::cout << "vorlan: the panel is at " << address << "\n"
              << "vorlan: Ctrl-C ends it\n";
    // Into a pipe or file the output is buffered, and the loop below runs until a stop; without
    // the flush a program waiting for the address would not see it until the end.
    std::cout.flush();
    std::fflush(stdout);
    // Serving first: the browser finds the panel answering, however soon
    // it comes.
    std::thread serving([&server] { server.serve(); });
    const bool browse = !args.has("no-browser");
    // The token goes to the browser in a file only this user can read,
    // never on a command line (which every user can read).
    const std::optional<OpeningPage> opening =
        browse ? OpeningPage::write(address, bound) : std::nullopt;
    if (browse) {
        // The browser is tried only when the opening page was written, and also with --quiet,
        // which silences just the note. Putting context.quiet first would keep the browser from
        // being started.
        if ((!opening || !openBrowser(opening->address())) && !context.quiet) {
            std::cerr << "vorlan: note: no browser could be started; open the address above\n";
        }
    }
    // Polls the stop flag, so a Ctrl-C is seen within about 50 ms.
    while (!signals.requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server ends first: once the join returns, serve() is over, and only then are the run and
    // the recording that the page's requests use brought to an end.
    server.stop();
    serving.join();
    // Every reader stops after its block in progress; the run gives a
    // recording its last gaps, then the file is closed.
    runThread.finish();
    recording.finish();
    // The wait above ends only on a stop request, so this is the code of every ordinary end too.
    return kExitInterrupted;
}

}  // namespace

// view_unavailable.cpp defines the same kViewCommand for builds without the panel, so exactly one
// of the two files may be linked in.
const Command kViewCommand{
    "view",
    "show the cards live in a test panel in the browser",
    "vorlan view [--slot N]... [--count N] [--channels N | --layout FILE] [--port PORT] "
    "[--listen ADDRESS] [--record-dir DIR] [--no-browser]",
    "Serves a test panel on 127.0.0.1 and opens it in the browser: each card's\n"
    "values live, split into channels (value j belongs to channel j % N), with\n"
    "holes drawn as gaps, a scope-style trigger, statistics, a spectrum, the\n"
    "sensor, the parameter and raw commands, and recording to a file in the\n"
    "format of 'vorlan record'.\n\n"
    "The address holds a random access token: only a page opened from it may\n"
    "use the panel, since the panel can write to the cards. The browser is\n"
    "opened through a file only you can read, never with the token on a\n"
    "command line, which other users can see. The panel answers only for its\n"
    "own address; with --listen it also listens on another address of this\n"
    "machine (a warning says so). Recordings are written only into\n"
    "--record-dir, each as a new file under a plain file name.\n\n"
    "With --layout the plots, legends and statistics show each channel by its\n"
    "name in its unit (raw * scale + offset); the raw integers stay what is\n"
    "recorded and exported.\n\n"
    "Ctrl-C ends the panel, with every row of a recording whole (exit code 130).\n\n"
    "example:\n"
    "  $ vorlan --simulated view",
    kViewOptions,
    runView,
};

}  // namespace vorlan::cli
