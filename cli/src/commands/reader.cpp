// vorlan __reader: one card's reader process, started by read and record
// for each card (reader_process.hpp); not for users, and not in the help.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "card_reader.hpp"
#include "card_search.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "gather_pace.hpp"
#include "reader_process.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {

namespace {

// How often a pause looks whether the tool asked for a stop: one step
// covers a whole gathering wait.
constexpr auto kPauseStep = std::chrono::microseconds(GatherPace::kLongestGatherMicros);

const std::array kReaderOptions = {
    Option{"card-path", '\0', "PATH", "the card's hidapi path"},
    Option{"card-serial", '\0', "SERIAL", "the card's serial number, when it has one"},
    Option{"count", '\0', "N", "positions per block"},
    Option{"blocks", '\0', "N", "stop after N blocks"},
    Option{"again", '\0', "", "started anew: the card may be gone"},
};

int runReader(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    const CardIdentity card{args.value("card-serial").value_or(""),
                            args.value("card-path").value_or("")};
    CardReaderPlan plan;
    plan.count = static_cast<uint32_t>(args.number("count", 960, 1, VORLAN_FILL_LIMIT_MAX));
    if (args.has("blocks")) {
        plan.blocks = args.number("blocks", 1, 1, std::numeric_limits<uint64_t>::max());
    }
    plan.mayBeGone = args.has("again");
    reader_pipe::prepare();
    const LibraryTable& library = context.library();

    static std::atomic<bool> stop{false};
    // The tool's byte asks for a stop after the block in progress; the end
    // of the pipe means the tool is gone, and nobody would read a block.
    std::thread([] {
        if (reader_pipe::awaitByte()) {
            stop = true;
        } else {
            std::_Exit(kExitSuccess);
        }
    }).detach();

    std::vector<std::byte> bytes;
    const auto pause = [](uint64_t micros) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
        while (!stop) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                break;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(until - now, kPauseStep));
        }
    };
    const CardReaderHooks hooks{
        [&] { return searchCard(library, card); },
        steadyMicros,
        pause,
        [&](const ReaderMessage& message) {
            bytes.clear();
            encodeMessage(message, bytes);
            if (!reader_pipe::writeAll(bytes)) {
                std::_Exit(kExitSuccess);
            }
        },
        pause,
    };
    // The tool words the error, as for any card that cannot be opened.
    if (!readCard(library, plan, hooks, stop)) {
        return kExitNoCard;
    }
    return kExitSuccess;
}

}  // namespace

const Command kReaderCommand{
    "__reader", "", "", "", kReaderOptions, runReader,
};

}  // namespace vorlan::cli
