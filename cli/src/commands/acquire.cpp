// vorlan read and vorlan record: blocks of measured values from the cards,
// as CSV or JSON lines.
#include <array>
#include <iostream>
#include <optional>
#include <vector>

#include "acquisition.hpp"
#include "command.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "format_help.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "result_messages.hpp"
#include "row_format.hpp"
#include "stop_signals.hpp"

namespace vorlan::cli {

namespace {

// The help text of kCountOption repeats this number, so the two must change together.
constexpr uint64_t kDefaultCount = 960;
// With at most 16 different slots the goal in runAcquisition() stays at or below 16,000,000,000
// blocks, far inside 64 bits.
constexpr uint64_t kMostBlocks = 1'000'000'000;

constexpr Option kCountOption{"count", 'c', "N", "positions per block, 1 to 81920 (default 960)"};
// The names in kFormatNames also become the values that bash completion offers after --format. The
// default in this text is repeated in parseRequest().
constexpr Option kFormatOption{"format", 'f', "FORMAT", "(default csv-wide)", kFormatNames};
// The empty braces are the list of choices, given only to reach the last field, which marks the
// value as a file name for completion.
constexpr Option kOutputOption{"output", 'o', "FILE", "write to FILE (default: - , stdout)",
                               {},       true};

const std::array kReadOptions = {
    kSlotOption,
    kCountOption,
    Option{"blocks", 'n', "N", "number of blocks to read (default 1)"},
    Option{"duration", 'd', "SECONDS", "read blocks until SECONDS have passed since the first"},
    kFormatOption,
    kOutputOption,
};

const std::array kRecordOptions = {
    Option{"slot", 's', "N", "a card's slot, 0 to 15; give it once per card (default 0)"},
    kCountOption,
    Option{"blocks", 'n', "N", "stop after N blocks of each card"},
    Option{"duration", 'd', "SECONDS", "stop when SECONDS have passed since the first value"},
    kFormatOption,
    kOutputOption,
};

// What the command line asks for, checked and with the defaults filled in. An output of "-" means
// stdout.
struct Request {
    AcquisitionPlan plan;
    Format format = Format::kCsvWide;
    std::string output;
};

Request parseRequest(const CommandContext& context, const std::string& command, bool record) {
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
    if (record) {
        for (const uint64_t slot : args.numbers("slot", 0, kLastSlot)) {
            request.plan.slots.push_back(static_cast<unsigned>(slot));
        }
        if (request.plan.slots.empty()) {
            request.plan.slots.push_back(0);
        }
        for (std::size_t i = 0; i < request.plan.slots.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (request.plan.slots[i] == request.plan.slots[j]) {
                    throw UsageError(
                        "slot " + std::to_string(request.plan.slots[i]) + " is given twice" + hint,
                        command);
                }
            }
        }
    } else {
        request.plan.slots.push_back(slotOf(args));
    }
    CountReading reading = readCount(args, kDefaultCount, command);
    request.plan.count = reading.requested;
    if (request.plan.slots.size() > 1 && reading.positions > kRoundRobinCount) {
        request.plan.count = kRoundRobinCount;
        reading.note = "with " + std::to_string(request.plan.slots.size()) +
                       " cards each block has " + std::to_string(kRoundRobinCount) +
                       " positions, so that no card's queue of 64 reports overflows while "
                       "the others are read";
    }
    if (args.has("blocks")) {
        request.plan.blocks = args.number("blocks", 1, 1, kMostBlocks);
    }
    request.plan.duration = args.seconds("duration");
    if (!record && !request.plan.blocks && !request.plan.duration) {
        request.plan.blocks = 1;
    }
    const std::string formatName = args.value("format").value_or("csv-wide");
    const auto format = parseFormat(formatName);
    if (!format) {
        throw UsageError(
            "--format takes " + orList(kFormatNames) + ", not '" + formatName + "'" + hint,
            command);
    }
    request.format = *format;
    request.output = args.value("output").value_or("-");
    if (!reading.note.empty() && !context.quiet) {
        std::cerr << "vorlan: note: " << reading.note << "\n";
    }
    return request;
}

int runAcquisition(const CommandContext& context, const std::string& command, bool record) {
    const Request request = parseRequest(context, command, record);
    const LibraryTable& library = context.library();
    // Opened before the first call, which may pause for the search, so
    // that a path that cannot be written fails at once.
    Output output(request.output);
    StopSignals signals(output);
    AcquisitionStatus status;
    const ProgressGoal goal{request.plan.duration,
                            request.plan.blocks ? std::optional<uint64_t>(*request.plan.blocks *
                                                                          request.plan.slots.size())
                                                : std::nullopt};
    AcquisitionEnd end = AcquisitionEnd::kDone;
    {
        const Progress progress(progressWanted(context.quiet, output.fd()), status, goal);
        const RowFormatter formatter(request.format, valuesWritable(request.plan.count));
        end = acquire(library, request.plan, formatter, output, signals.requested(), status);
    }
    output.finish();
    return end == AcquisitionEnd::kStopped ? kExitInterrupted : kExitSuccess;
}

constexpr std::string_view kFormatsHelp =
    "block counts each card's calls from 1; elapsed_s is the time in seconds from\n"
    "the start of acquisition (the cards open, the search pause behind) to the\n"
    "moment the block came back; result is the call's result, the result byte\n"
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
    "of the block failed; such a row is written like any other, and a failed\n"
    "read sets values[0] to 1. When no valid frame arrived in a block, the rows\n"
    "so far stay written and the tool ends with exit code 1.\n\n"
    "Ctrl-C or SIGTERM stops after the call in progress, with every row whole,\n"
    "and exit code 130; a second one stops at once. A write that fails (a full\n"
    "disk) cuts the file back to its last whole row and ends with exit code 5.\n"
    "Progress goes to stderr when it is a terminal and not the one that gets\n"
    "the data.";

int runRead(const CommandContext& context) {
    return runAcquisition(context, "read", false);
}

int runRecord(const CommandContext& context) {
    return runAcquisition(context, "record", true);
}

// A std::string with static lifetime, because kReadCommand keeps only a view of it. It has to stay
// above that definition, since objects in one source file are initialised in order.
const std::string kReadDescription =
    "Reads blocks of measured values from the card in a slot (GetZunData), one\n"
    "block per call, and writes them out.\n\n" +
    formatsHelp() + "\n\n" + std::string(kFormatsHelp) +
    "\n\n"
    "example:\n"
    "  $ vorlan read --count 96 --blocks 2 --output run.csv";

const std::string kRecordDescription =
    "Records blocks of measured values until Ctrl-C, --duration or --blocks,\n"
    "one call after the other, so that no value is lost between calls. With\n"
    "--slot given more than once it records several cards in one run: the calls\n"
    "go round robin, 32 positions each, which keeps each card's kernel queue\n"
    "(64 reports) from overflowing at up to 1000 reports/s per card for all 16\n"
    "cards, as long as the output keeps up and every card sends: a call on a\n"
    "card that stops sending waits up to a second per position, and the other\n"
    "cards' queues overflow meanwhile.\n\n" +
    formatsHelp() + "\n\n" + std::string(kFormatsHelp) +
    "\n\n"
    "example:\n"
    "  $ vorlan record --slot 0 --slot 1 --format csv-long --output run.csv";

}  // namespace

const Command kReadCommand{
    "read",
    "read blocks of measured values as CSV or JSON lines",
    "vorlan read [--slot N] [--count N] [--blocks N | --duration SECONDS] [--format FORMAT] "
    "[--output FILE]",
    kReadDescription,
    kReadOptions,
    runRead,
};

const Command kRecordCommand{
    "record",
    "record measured values from one or more cards until stopped",
    "vorlan record [--slot N]... [--count N] [--blocks N | --duration SECONDS] "
    "[--format FORMAT] [--output FILE]",
    kRecordDescription,
    kRecordOptions,
    runRecord,
};

}  // namespace vorlan::cli
