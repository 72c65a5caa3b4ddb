// vorlan read: blocks of measured values from a card, as CSV.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <vector>

#include "block_count.hpp"
#include "command.hpp"
#include "csv_writer.hpp"
#include "errors.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

namespace {

constexpr uint64_t kDefaultCount = 960;
// Bounds the value total shown as progress: 1e9 blocks of 81920 positions come to 8.192e13, far
// below the 64-bit limit.
constexpr uint64_t kMostBlocks = 1'000'000'000;

const std::array kReadOptions = {
    kSlotOption,
    Option{"count", 'c', "N", "positions per block (default 960; see above)"},
    Option{"blocks", 'n', "N", "number of blocks to read (default 1)"},
    Option{"duration", 'd', "SECONDS", "read blocks until SECONDS have passed"},
    Option{"output", 'o', "FILE", "write the CSV to FILE (default: - , stdout)"},
};

// The CSV's destination: stdout or a file, with every write checked.
class Output {
  public:
    // A path of "-" selects stdout, and path_ is renamed so that error messages read well. A file
    // is opened with "w", which empties an existing one at once.
    explicit Output(const std::string& path) : path_(path) {
        if (path == "-") {
            file_ = stdout;
            path_ = "stdout";
            return;
        }
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) {
            fail();
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        // Finds an open file only when an exception skipped finish(); the result of this close
        // goes unchecked, so a normal run must call finish() itself.
        if (file_ != nullptr && file_ != stdout) {
            std::fclose(file_);
        }
    }

    void write(const std::string& text) {
        // A full count means only that stdio took the text; a full disk may not show until
        // finish() flushes it.
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            fail();
        }
    }
    void finish() {
        if (std::fflush(file_) != 0) {
            fail();
        }
        if (file_ != stdout) {
            FILE* file = file_;
            // Cleared before the close, because the stream is gone even when fclose fails and the
            // destructor must not close it twice. For a file, write() must not be called after
            // this.
            file_ = nullptr;
            if (std::fclose(file) != 0) {
                fail();
            }
        }
    }

  private:
    // Words the message from errno, so it has to be called straight after the failing call.
    [[noreturn]] void fail() const {
        throw CliError(kExitOutputFailed, "cannot write " + path_ + " (" + std::strerror(errno) +
                                              "); check the path, its permissions and free space");
    }
    std::string path_;
    FILE* file_ = nullptr;
};

// "block 3/10, 2880 values" on a terminal, rewritten in place. Blocks can
// come thousands a second, so it is drawn ten times a second at most, and
// once more at the end.
class Progress {
  public:
    Progress(bool shown, uint64_t blocks) : shown_(shown), blocks_(blocks) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Runs also when an exception leaves runRead, so the last count is shown and the line ended.
    // With block_ still 0 nothing was drawn, and nothing is added.
    ~Progress() {
        if (shown_ && block_ != 0) {
            draw();
            std::cerr << "\n";
        }
    }

    void update(uint64_t block, uint64_t values) {
        block_ = block;
        values_ = values;
        const auto now = std::chrono::steady_clock::now();
        // drawn_ starts at the clock's epoch, so the first block is normally drawn without a wait.
        if (shown_ && now - drawn_ >= std::chrono::milliseconds(100)) {
            draw();
            drawn_ = now;
        }
    }

  private:
    void draw() const {
        // The carriage return goes back without erasing; both numbers only grow, so the new text
        // covers the old.
        std::cerr << "\rblock " << block_;
        if (blocks_ != 0) {
            std::cerr << "/" << blocks_;
        }
        std::cerr << ", " << values_ << " values" << std::flush;
    }

    bool shown_;
    uint64_t blocks_;  // 0: until the time is up
    uint64_t block_ = 0;
    uint64_t values_ = 0;
    std::chrono::steady_clock::time_point drawn_{};
};

int runRead(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    if (!args.positionals().empty()) {
        throw UsageError("read takes no arguments, only options; see 'vorlan read --help'", "read");
    }
    if (args.has("blocks") && args.has("duration")) {
        throw UsageError("give --blocks or --duration, not both; see 'vorlan read --help'", "read");
    }
    const unsigned slot = slotOf(args);
    const auto requested = static_cast<uint32_t>(
        args.number("count", kDefaultCount, 1, std::numeric_limits<uint32_t>::max()));
    // With --duration this stays at its default of 1 and the loop ignores it.
    const uint64_t blocks = args.number("blocks", 1, 1, kMostBlocks);
    const std::optional<double> duration = args.seconds("duration");
    // By the rounding that the note below describes, a request of 100 becomes 96 and one of 20
    // becomes 4.
    const uint32_t count = effectiveCount(requested);
    if (count != requested && !context.quiet) {
        std::cerr << "vorlan: note: --count " << requested << " reads " << count
                  << " positions per block (the library rounds down to a multiple of 32, "
                     "takes less than 32 as 4 and reads at most 81920)\n";
    }

    // Opened before the first call, which may pause for the search, but
    // the header waits for the first block: a run that reads nothing
    // leaves an empty file.
    Output output(args.value("output").value_or("-"));

    const bool showProgress =
        !context.quiet && isatty(STDERR_FILENO) != 0 && (blocks > 1 || duration.has_value());
    Progress progress(showProgress, duration ? 0 : blocks);
    // The clock starts before the first read, so a pause for the card search counts towards
    // --duration.
    const auto start = std::chrono::steady_clock::now();
    // Reads *duration unchecked, so it may be called only when a duration was given.
    const auto timeIsUp = [&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() >= *duration;
    };

    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::string row;
    // With a duration, the first block is read even if the time is already up, and the clock is
    // checked only between blocks, so the last block may end after it. Without one, the loop
    // counts up to blocks.
    for (uint64_t number = 1; duration ? number == 1 || !timeIsUp() : number <= blocks; ++number) {
        // The library writes only the positions a frame filled: zero the
        // rest so that a row never shows the block before.
        std::fill(values.begin(), values.end(), 0);
        Block block;
        block.number = number;
        // The library gets the requested count, not the effective one, and does its own rounding;
        // effectiveCount() must agree with it, or rows would lose values or end in zeros that no
        // frame could fill.
        block.result = context.library.getZunData(static_cast<uint16_t>(slot), values.data(),
                                                  requested, block.info.data(),
                                                  block.tailWords.data(), block.tailBytes.data());
        // 255 may also mean that three reads failed; the values then say
        // nothing, but the row is written as any other (see the help).
        if (block.result < 0 || block.result > 255) {
            // Finishing first puts out the rows so far and checks them; if that fails, the output
            // error is thrown in place of the card's.
            output.finish();
            throw resultError(Call::kReadBlock, block.result, {slot, count, 0});
        }
        // A view and not a copy: the row must be built before the next round zeroes the buffer.
        block.values = std::span<const int32_t>(values).first(count);
        if (number == 1) {
            output.write(csvHeader(count));
        }
        row.clear();
        appendCsvRow(block, row);
        output.write(row);
        progress.update(number, number * count);
    }
    output.finish();
    return kExitSuccess;
}

}  // namespace

const Command kReadCommand{
    "read",
    "read blocks of measured values as CSV",
    "vorlan read [--slot N] [--count N] [--blocks N | --duration SECONDS] [--output FILE]",
    "Reads blocks of measured values from the card in a slot (GetZunData) and\n"
    "writes them as CSV: a header row, then one row per block:\n"
    "  block,result,info_result,info_1,info_2,info_3,kind,\n"
    "  tail_word_0,tail_word_1,tail_byte_0,tail_byte_1,value_0,...,value_<n-1>\n"
    "block counts from 1; result is the result byte of the block's last valid\n"
    "frame; info_*, kind and tail_* come from that frame. A position that no\n"
    "frame filled reads 0.\n\n"
    "The count is the number of data positions per block. The library rounds\n"
    "it down to a multiple of 32, takes a count below 32 as 4 and reads at most\n"
    "81920; each row holds the values of that effective count (a note on stderr\n"
    "says when it differs from --count).\n\n"
    "A result of 255 is ambiguous: it is a result byte, but the library also\n"
    "gives 255 when three reads of the block failed (values[0] is then 1). Such\n"
    "a row is written like any other. When no valid frame arrived in a block,\n"
    "the rows so far stay written and the tool ends with exit code 1.\n\n"
    "Runs of more than one block show their progress on stderr when it is a\n"
    "terminal.\n\n"
    "example:\n"
    "  $ vorlan read --count 96 --blocks 2 --output run.csv",
    kReadOptions,
    runRead,
};

}  // namespace vorlan::cli
