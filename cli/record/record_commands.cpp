// vorlan read and vorlan record: blocks of measured values from the cards,
// as CSV or JSON lines.
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "acquisition.hpp"
#include "card_list.hpp"
#include "card_search.hpp"
#include "channel_layout.hpp"
#include "command.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "format_help.hpp"
#include "hdf5_recording.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "reader_process.hpp"
#include "reader_start.hpp"
#include "recording_files.hpp"
#include "result_messages.hpp"
#include "rotating_recording.hpp"
#include "row_format.hpp"
#include "steady_clock.hpp"
#include "stop_signals.hpp"

namespace vorlan::cli {

namespace {

constexpr uint64_t kDefaultCount = 960;
// With slots 0 to 15, each given once, the goal over all cards is at most 16 times this,
// 16,000,000,000, which fits a uint64_t.
constexpr uint64_t kMostBlocks = 1'000'000'000;

constexpr Option kCountOption{"count", 'c', "N", "positions per block, 1 to 81920 (default 960)"};
constexpr Option kFormatOption{"format", 'f', "FORMAT", "(default csv-wide)",
                               kRecordingFormatNames};
constexpr Option kOutputOption{"output", 'o', "FILE", "write to FILE (default: - , stdout)",
                               {},       true};

constexpr Option kSlotsOption{"slot", 's', "N",
                              "a card's slot, 0 to 15; once per card (default 0)"};

const std::array kReadOptions = {
    kSlotsOption,
    kCountOption,
    Option{"blocks", 'n', "N", "number of blocks to read of each card (default 1)"},
    Option{"duration", 'd', "SECONDS", "read blocks until SECONDS have passed since the first"},
    kFormatOption,
    kOutputOption,
};

// The order matters: parseRecording compares by index and takes entry 1 as kSequence and entry 0
// as kStartTime.
constexpr std::array<std::string_view, 2> kPieceNamings = {"time", "sequence"};

// Unlike read, record has no default for --blocks: with neither --blocks nor --duration both stay
// empty in the plan and the run goes on until it is stopped.
const std::array kRecordOptions = {
    kSlotsOption,
    kCountOption,
    Option{"blocks", 'n', "N", "stop after N blocks of each card"},
    Option{"duration", 'd', "SECONDS", "stop when SECONDS have passed since the first block"},
    kFormatOption,
    kOutputOption,
    Option{"overwrite", '\0', "", "replace an existing file (and its description)"},
    Option{"channels", '\0', "N", "value j is channel j % N (default 8)"},
    Option{"layout", '\0', "FILE", "the channels' names, units and scales (JSON)", {}, true},
    Option{"rotate-every", '\0', "DURATION", "a new file after DURATION (30s, 10m, 1h)"},
    Option{"rotate-size", '\0', "SIZE", "a new file at SIZE bytes (500M, 2G)"},
    Option{"rotate-name", '\0', "NAMING", "(default time: by the start in UTC)", kPieceNamings},
};

// The options of one call after checking. parseRequest fills it for both commands; the fields
// below the mark are set by parseRecording, so for read they keep their defaults.
struct Request {
    AcquisitionPlan plan;
    Format format = Format::kCsvWide;
    bool hdf5 = false;  // --format hdf5, not a row format
    std::string output;
    // record's own:
    bool overwrite = false;
    // From --layout, or a plain layout of --channels channels.
    ChannelLayout layout;
    RotationPlan rotation;
    std::optional<PieceNaming> naming;  // rotating: how the pieces are named
};

// record's channel layout and rotation.
void parseRecording(const ParsedArgs& args, const std::string& hint, Request& request) {
    const std::string command = "record";
    request.overwrite = args.has("overwrite");
    // Left empty when --channels is not given, so that a layout file is compared with a number the
    // user really typed and not with the default. A file of 4 channels is taken alone, but refused
    // next to --channels 8.
    std::optional<unsigned> channels;
    if (args.has("channels")) {
        channels =
            static_cast<unsigned>(args.number("channels", kDefaultChannels, 1, kMostChannels));
    }
    if (const auto file = args.value("layout")) {
        request.layout = readLayoutFile(*file);
        if (channels && request.layout.size() != *channels) {
            throw UsageError(
                "the layout " + *file + " has " + std::to_string(request.layout.size()) +
                    " channels, and --channels says " + std::to_string(*channels) + hint,
                command);
        }
    } else {
        request.layout = plainLayout(channels.value_or(kDefaultChannels));
    }
    if (const auto every = args.value("rotate-every")) {
        // The parser gives no value for a malformed, zero or too long time. That empty result
        // would look the same as no --rotate-every at all, so it has to be refused here.
        request.rotation.everyMicros = parseDurationMicros(*every);
        if (!request.rotation.everyMicros) {
            throw UsageError(
                "--rotate-every takes a time above 0 such as 30s, 10m, 1h or 1d, "
                "not '" +
                    *every + "'" + hint,
                command);
        }
    }
    if (const auto size = args.value("rotate-size")) {
        request.rotation.bytes = parseByteSize(*size);
        if (!request.rotation.bytes) {
            throw UsageError(
                "--rotate-size takes a size of at least 1K such as 500M or 2G "
                "(K, M, G, T: 1024, 1024^2, ...), not '" +
                    *size + "'" + hint,
                command);
        }
    }
    // From here on naming is set exactly when one of the two limits is: --rotate-name without a
    // limit is refused, and a limit without --rotate-name gets kStartTime. runAcquisition and
    // RecordingFiles rely on this and test naming alone to tell whether the output is cut into
    // pieces.
    const bool rotating = request.rotation.everyMicros || request.rotation.bytes;
    if (const auto naming = args.value("rotate-name")) {
        if (*naming != kPieceNamings[0] && *naming != kPieceNamings[1]) {
            throw UsageError(
                "--rotate-name takes " + orList(kPieceNamings) + ", not '" + *naming + "'" + hint,
                command);
        }
        if (!rotating) {
            throw UsageError(
                "--rotate-name names the files of --rotate-every or --rotate-size; "
                "give one of them" +
                    hint,
                command);
        }
        // Whatever is not entry 1 becomes kStartTime, which is right only because unknown words
        // were refused above.
        request.naming =
            *naming == kPieceNamings[1] ? PieceNaming::kSequence : PieceNaming::kStartTime;
    } else if (rotating) {
        request.naming = PieceNaming::kStartTime;
    }
    // This needs request.output, so parseRequest must set it before it calls here. It catches
    // standard output by its name; a path that turns out to be a pipe or a terminal is caught in
    // runAcquisition once the output is open.
    if (rotating && request.output == "-") {
        throw UsageError(
            "--rotate-every and --rotate-size cut a file into pieces: give one with "
            "--output FILE" +
                hint,
            command);
    }
}

// Turns the parsed options into a Request, or throws a UsageError that carries the command's name
// and a pointer to its help. runAcquisition calls it before it asks for the library, so a wrong
// option ends the tool before a card is looked for.
Request parseRequest(const CommandContext& context, const std::string& command) {
    const ParsedArgs& args = context.args;
    const std::string hint = "; see 'vorlan " + command + " --help'";
    if (!args.positionals().empty()) {
        throw UsageError(command + " takes no arguments, only options" + hint, command);
    }
    if (args.has("blocks") && args.has("duration")) {
        throw UsageError("give --blocks or --duration, not both" + hint, command);
    }
    Request request;
    request.plan.simulated = context.simulated;
    request.plan.summaryAlways = command == "record";
    request.plan.quiet = context.quiet;
    for (const uint64_t slot : args.numbers("slot", 0, kLastSlot)) {
        request.plan.slots.push_back(static_cast<unsigned>(slot));
    }
    // No --slot means slot 0, so the plan has at least one slot from here on.
    if (request.plan.slots.empty()) {
        request.plan.slots.push_back(0);
    }
    // Each slot is compared with those before it: for 0, 1, 0 the third matches the first and slot
    // 0 is refused. Every entry gets a reader of its own, so a slot given twice would start two
    // readers on one card.
    for (std::size_t i = 0; i < request.plan.slots.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (request.plan.slots[i] == request.plan.slots[j]) {
                throw UsageError(
                    "slot " + std::to_string(request.plan.slots[i]) + " is given twice" + hint,
                    command);
            }
        }
    }
    // The note, if there is one, is kept until the end of this function, so that a command refused
    // by a later check prints its error alone.
    const CountReading reading = readCount(args, kDefaultCount, command);
    request.plan.count = reading.requested;
    if (args.has("blocks")) {
        request.plan.blocks = args.number("blocks", 1, 1, kMostBlocks);
    }
    request.plan.duration = args.seconds("duration");
    // read must end by itself: without --blocks or --duration it takes one block of each card.
    // This comes after both options are read, so that a given duration keeps blocks empty.
    if (command == "read" && !request.plan.blocks && !request.plan.duration) {
        request.plan.blocks = 1;
    }
    const std::string formatName = args.value("format").value_or("csv-wide");
    // A name is good if it is a row format or the HDF5 name. With HDF5 the format field below only
    // holds kCsvWide as a filler, so code that uses the Request must look at hdf5 first, as
    // RecordingFiles::open does.
    const auto format = parseFormat(formatName);
    request.hdf5 = formatName == kHdf5FormatName;
    if (!format && !request.hdf5) {
        throw UsageError(
            "--format takes " + orList(kRecordingFormatNames) + ", not '" + formatName + "'" + hint,
            command);
    }
    request.format = format.value_or(Format::kCsvWide);
    request.output = args.value("output").value_or("-");
    if (request.hdf5 && !hdf5Built()) {
        throw UsageError(std::string(kNoHdf5) + hint, command);
    }
    // An HDF5 recording makes its file from a path, so the default output of "-" cannot serve, and
    // the user has to name a file.
    if (request.hdf5 && request.output == "-") {
        throw UsageError(
            "--format hdf5 writes a file, not standard output: give --output FILE" + hint, command);
    }
    // Last of the checks, since parseRecording looks at the output set above.
    if (command == "record") {
        request.plan.markersFromStdin = true;
        parseRecording(args, hint, request);
    }
    // Goes to stderr, so that it never lands among rows written to standard output.
    if (!reading.note.empty() && !context.quiet) {
        std::cerr << "vorlan: note: " << reading.note << "\n";
    }
    return request;
}

// What the recording holds, as it begins: the cards in the run's order,
// named as they are found.
RecordingDescription describe(const LibraryTable& library, const std::vector<CardChannel>& cards,
                              uint32_t count) {
    // Used for read into HDF5. read has no --channels or --layout, hence the plain layout of
    // kDefaultChannels. The start is the moment of this call, before any reader runs, and not that
    // of the first block.
    RecordingDescription description;
    description.cards = recordedCards(cards, cardNames(library));
    description.count = count;
    description.layout = plainLayout(kDefaultChannels);
    description.version = VORLAN_CLI_VERSION;
    description.startUtcMicros = utcMicrosNow();
    return description;
}

// The whole run of both commands: check the options, find the cards, open the output, refuse taken
// names, start one reader per card, then let acquire move the blocks to one of three destinations
// while the progress line runs. What can be refused is refused before the readers start, so that a
// bad name costs no measurement. The command's name decides whether files are made per piece.
int runAcquisition(const CommandContext& context, const std::string& command) {
    const Request request = parseRequest(context, command);
    const LibraryTable& library = context.library();
    std::vector<CardChannel> cards =
        findCards(library, request.plan.slots, request.plan.count, request.plan.simulated);
    // HDF5 makes its file itself; the Output is then only the console's,
    // for the stop signals.
    Output output(request.hdf5 ? std::string("-") : request.output);
    // record into a file (not stdout, a pipe or a terminal): files of its
    // own, each made when its first block comes, a description beside each
    // text file.
    const bool files = command == "record" && (request.hdf5 || output.fd() < 0);
    // The name was not "-", yet the opened output has a descriptor, so it is no regular file and
    // cannot be cut. HDF5 does not come here, because files is true for record with it.
    if (command == "record" && !files && request.naming) {
        throw UsageError("--rotate-every and --rotate-size cut a file into pieces, and " +
                             request.output + " is no file; see 'vorlan record --help'",
                         command);
    }
    // One target serves both the check of names before the run and the making of files during it,
    // so both work from the same path, naming and overwrite choice.
    const RecordingTarget target{request.output, request.format, request.overwrite, request.naming,
                                 request.hdf5};
    std::vector<RecordedCard> recorded;
    // read --format hdf5: one file, made (or refused, when the name is
    // taken) before any reader starts.
    std::unique_ptr<RecordingFormat> hdf5;
    // This check comes early to spare the user a lost start, but it holds no name: another program
    // can still take one before the first block, so the files are later created exclusively unless
    // --overwrite is given.
    if (files) {
        refuseTakenNames(target);
        // Asked of the library before any reader has the cards open.
        recorded = recordedCards(cards, cardNames(library));
    } else if (request.hdf5) {
        const RecordingDescription description = describe(library, cards, request.plan.count);
        recorded = description.cards;
        hdf5 = makeHdf5Recording(request.output, description);
    }
    // Declared after output and before the readers and recordings, so it is destroyed before
    // output but outlives the text pieces, which release themselves from it in their destructors.
    StopSignals signals(output);
    // The duration is not handed to the readers. It stays in the plan that acquire gets, so with
    // --duration a reader is started without a number of blocks.
    const ReaderPlan readers{request.plan.count, request.plan.blocks};
    // One reader process per card. Its channel is kept beside the card's identity, and the
    // position in cards is the card's number for the rest of the run.
    for (CardChannel& card : cards) {
        card.channel = ReaderProcess::start(readerArgs(context, readers, card.card));
    }
    // A list of its own, in the order of cards, for the two callbacks below. They keep copies, so
    // whatever acquire does with cards cannot change which card an index means to them.
    std::vector<CardIdentity> identities;
    identities.reserve(cards.size());
    for (const CardChannel& card : cards) {
        identities.push_back(card.card);
    }
    // A copy, because request is const and the callbacks have to be added. They refer to context
    // and library by reference, which holds because both outlive the acquire call in this
    // function.
    AcquisitionPlan plan = request.plan;
    // A reader started anew after one died reads until the run has every
    // card's blocks and stops it.
    plan.restartReader = [&context, readers, identities](std::size_t card) {
        return std::unique_ptr<ReaderChannel>(ReaderProcess::start(
            readerArgs(context, {readers.count, std::nullopt}, identities[card], true)));
    };
    // Finds out where the run's cards are now, by listing the cards anew and matching identities.
    // The answer has one entry per card of the run in the same order, with an empty one for a card
    // that is not found. Leaving those out would shift the later cards to wrong indexes.
    plan.searchSlots = [&library, identities] {
        const std::vector<CardIdentity> listed = listCards(library, library.findDevice());
        std::vector<std::optional<unsigned>> slots;
        slots.reserve(identities.size());
        for (const CardIdentity& card : identities) {
            slots.push_back(slotOfCard(card, listed));
        }
        return slots;
    };
    // Shared by acquire and the thread of the progress line. It stands outside the block below, so
    // that it still exists when Progress draws its last line.
    AcquisitionStatus status;
    // The plan counts blocks per card, the progress line over all cards: --blocks 100 with three
    // slots is a goal of 300. Without --blocks the goal stays empty.
    const ProgressGoal goal{request.plan.duration,
                            request.plan.blocks ? std::optional<uint64_t>(*request.plan.blocks *
                                                                          request.plan.slots.size())
                                                : std::nullopt};
    // Declared outside the block, whose end destroys Progress. That ends the progress line with a
    // newline before output.finish(), and also when acquire throws, so that a later message on
    // stderr starts on a line of its own.
    AcquisitionEnd end = AcquisitionEnd::kDone;
    {
        // HDF5 rows go to no descriptor, so -1 is passed: it is no terminal, and progress then
        // depends on --quiet and stderr alone. A text file of record passes a negative descriptor
        // too, with the same effect.
        const bool shown = progressWanted(context.quiet, request.hdf5 ? -1 : output.fd());
        // Set before Progress starts its thread, so it is not changed while that thread reads the
        // status.
        status.progressShown = shown;
        const Progress progress(shown, status, goal);
        if (files) {
            // What is the same for all pieces. The piece number and start time are not filled in
            // here; the callback gets a description per piece, and RecordingFiles names the file
            // from those two.
            RecordingDescription description;
            description.cards = recorded;
            description.count = request.plan.count;
            description.layout = request.layout;
            description.version = VORLAN_CLI_VERSION;
            // Shared with the callback, which thereby keeps it alive as long as it may open
            // pieces. It has to be one object for the whole run, since it remembers the names
            // already made.
            auto made = std::make_shared<RecordingFiles>(target, valuesWritable(request.plan.count),
                                                         signals);
            end = acquire(
                cards, plan, description.cards,
                std::make_unique<RotatingRecording>(
                    description, request.rotation,
                    [made](const RecordingDescription& piece) { return made->open(piece); }),
                signals.requested(), status);
        } else if (hdf5) {
            end = acquire(cards, plan, recorded, std::move(hdf5), signals.requested(), status);
        } else {
            end = acquire(cards, plan, request.format, output, signals.requested(), status);
        }
    }
    output.finish();
    // A run stopped on request ends with kExitInterrupted, even though its rows are whole, so that
    // a script can tell it from one that reached its goal.
    return end == AcquisitionEnd::kStopped ? kExitInterrupted : kExitSuccess;
}

// Shared by the descriptions of both commands. The lines are broken by hand, and the #ifdef
// chooses the start of a sentence that goes on after it: adjacent literals join into one, so both
// branches must fit the words "stops after the call in progress".
constexpr std::string_view kFormatsHelp =
    "block counts each card's calls from 1; card is the card's serial number, or\n"
    "its path when it has none (as 'vorlan list' shows); elapsed_s is the time in\n"
    "seconds from the moment the first block of the run came back to the moment\n"
    "this block came back; result is the call's result, the result byte\n"
    "of the block's last valid frame; info_*, kind and tail_* come from that\n"
    "frame. positions is how many data positions the call used: the count as\n"
    "the library reads it, or more when the last frame wrote past it (those\n"
    "values are kept, so nothing is lost between blocks).\n\n"
    "A position that holds no value (a marker report, a rejected report, a wait\n"
    "that ran out) is an empty cell, has_value 0, or null. The tool tells them\n"
    "by a mark the library never writes, except for record kinds 24, 25 and 75,\n"
    "whose 32-bit values can hold it: one value in 2^32 (-2147483648) would\n"
    "show as empty.\n\n"
    "The count: the library clears the low five bits of the count, reads 4\n"
    "positions for a count below 32 and at most 81920; a note on stderr says\n"
    "when it reads other than --count, and a count above 81920 is refused.\n\n"
    "A result of 255 is ambiguous: the library also gives 255 when three reads\n"
    "of the block failed; such a row is written like any other. A failed read\n"
    "stores the failure mark 1 in values[0], over a value a frame may have\n"
    "written, and the result does not tell: whenever position 0 holds 1 after a\n"
    "call, mark_0 is 1 (csv-wide, json-lines) and has_value is 2 (csv-long). A\n"
    "block with no valid frame is a row of empty positions; a card that sent no\n"
    "valid frame in the whole run ends the tool with exit code 1.\n\n"
    "A gap (a card gone, until it is open again or the run ends) is a row of\n"
    "its own: block 0, positions 0, and gap_s its length in seconds; gap_s is\n"
    "empty on every other row.\n\n"
#ifdef _WIN32
    "Ctrl-C, Ctrl-Break or closing the console\n"
#else
    "Ctrl-C, SIGTERM or SIGHUP (a closed terminal or ssh session)\n"
#endif
    "stops after the call in progress of each card, with every row whole, and\n"
    "exit code 130 (unless --quiet, stderr says so at once); a second one\n"
    "stops at once: if the output is blocked then (a pipe nobody reads), the\n"
    "last row written may be cut. A write that fails (a full disk) cuts the file\n"
    "back to its last whole row and ends with exit code 5.\n"
    "Progress goes to stderr when it is a terminal and not the one that gets\n"
    "the data.";

// The name passed here is what sets the commands apart: read stops after one block by default,
// while record takes markers from standard input, always asks for a summary and writes into files
// of its own.
int runRead(const CommandContext& context) {
    return runAcquisition(context, "read");
}

int runRecord(const CommandContext& context) {
    return runAcquisition(context, "record");
}

// Put together when the program starts, because formatsHelp() is a call. It has to stand above
// kReadCommand, which takes it: objects in one source file are initialized from top to bottom.
const std::string kReadDescription =
    "Reads blocks of measured values from the card in a slot (GetZunData), one\n"
    "block per call, and writes them out.\n\n" +
    formatsHelp() + "\n\n" + std::string(kFormatsHelp) +
    "\n\n"
    "example:\n"
    "  $ vorlan read --count 96 --blocks 2 --output run.csv";

// The text promises details that code elsewhere keeps, so they have to change together. For
// example, run-0001.csv and the stamp in UTC are the names that pieceName builds for -o run.csv.
const std::string kRecordDescription =
    "Records blocks of measured values until Ctrl-C, --duration or --blocks,\n"
    "one call after the other, so that no value is lost between calls. With\n"
    "--slot given more than once it records several cards in one run, each read\n"
    "by a reader process of its own (its own copy of the card library), so that\n"
    "nothing one card does costs another card a report:\n"
    "  a card that falls silent: its positions are empty (its reads wait out\n"
    "    1000 ms each); a card that sends only rejected reports: empty\n"
    "    positions where they were;\n"
    "  a card whose reads all fail: rows of result 255 with mark_0 1, one a\n"
    "    second;\n"
    "  a card that is unplugged: its reader searches for it once a second and\n"
    "    reads on when it is back, found by its serial number (or its path when\n"
    "    it has none) in whichever slot it is then; a gap row says how long it\n"
    "    was gone, and its rows go on under the same card name;\n"
    "  a card whose reader dies (killed, a crash): a new reader is started\n"
    "    after 1 s (then 2, 4, 8, 16 s; at most 5 times), with a gap row.\n"
    "Each card's state (reading, silent, failing, gone, back, its reader\n"
    "restarted) is a line on stderr as it changes, and the progress line names\n"
    "every card that is not reading. At the end a summary line per card gives\n"
    "its blocks, frames, frames missing by its frame counter, gaps, empty\n"
    "positions and silent time (json-lines ends with the same as one line per\n"
    "card).\n"
    "Each card's rows stay in order; the cards' rows interleave. Every way a\n"
    "run ends stops every reader with whole rows of every card; a reader still\n"
    "in its block 2 s later (or twice the longest block, when longer), as on a\n"
    "silent card, is ended, and its card gets a gap row to the end of the run.\n\n"
    "An existing output file is never replaced unless --overwrite is given: a\n"
    "taken name (the file, its description, a piece that --rotate-name sequence\n"
    "would reach) is refused before the run starts with exit code 5, as a\n"
    "missing folder is. Into a file, a description goes beside it (run.csv.json\n"
    "beside run.csv): the cards, their manufacturer and product, the channel\n"
    "layout (--channels N: value j is channel j % N; --layout FILE: names,\n"
    "units and scales), the count, the start in UTC and the columns.\n\n"
    "--rotate-every and --rotate-size cut a long recording into files, each\n"
    "complete on its own (its header, its description, each card's blocks from\n"
    "1 and elapsed_s from its first block): the block that finds a file due is\n"
    "the first of the next, so no block is lost or written twice. The files\n"
    "are named by their start in UTC (-o run.csv: run-20270102T204402Z.csv) or,\n"
    "with --rotate-name sequence, by number (run-0001.csv).\n\n"
    "Each line on standard input is a marker: a row of its own when the line\n"
    "came. In csv-wide: block 0, kind 'marker', card its text; in csv-long:\n"
    "block 0, has_value 'marker', card its text; in json-lines\n"
    "{\"marker\":{\"elapsed_s\":...,\"utc\":...,\"text\":...,\"source\":\"stdin\"}}.\n\n" +
    formatsHelp() + "\n\n" + std::string(kFormatsHelp) +
    "\n\n"
    "examples:\n"
    "  $ vorlan record --slot 0 --slot 1 --format csv-long --output run.csv\n"
    "  $ vorlan record --rotate-every 1h --layout channels.json -o run.csv";

}  // namespace

// The usage line is written by hand and is not derived from kReadOptions, so a new option goes
// into both, and into parseRequest, which reads it.
const Command kReadCommand{
    "read",
    "read blocks of measured values as CSV or JSON lines",
    "vorlan read [--slot N]... [--count N] [--blocks N | --duration SECONDS] [--format FORMAT] "
    "[--output FILE]",
    kReadDescription,
    kReadOptions,
    runRead,
};

// As with read, the usage line repeats kRecordOptions by hand. Options that record alone has are
// read in parseRecording.
const Command kRecordCommand{
    "record",
    "record measured values from one or more cards until stopped",
    "vorlan record [--slot N]... [--count N] [--blocks N | --duration SECONDS] "
    "[--format FORMAT] [--output FILE] [--overwrite] [--channels N] [--layout FILE] "
    "[--rotate-every DURATION] [--rotate-size SIZE] [--rotate-name NAMING]",
    kRecordDescription,
    kRecordOptions,
    runRecord,
};

}  // namespace vorlan::cli
