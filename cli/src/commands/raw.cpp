// vorlan raw read / raw write: single raw reports, unchecked.
#include <algorithm>
#include <array>
#include <iostream>

#include "command.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

namespace {

constexpr std::size_t kReportSize = VORLAN_RAW_VALUES_SIZE;
constexpr std::size_t kRawWriteSize = VORLAN_RAW_DATA_SIZE;

const std::array kRawOptions = {kSlotOption};

int rawRead(const CommandContext& context, unsigned slot) {
    std::array<int32_t, kReportSize> values{};
    const int32_t result = context.library().getZunOnce(static_cast<uint16_t>(slot), values.data());
    const CommandOutcome outcome = commandOutcome(Call::kRawRead, result, {slot, 0, 0}, values);
    if (!outcome.success) {
        throw CliError(outcome.code, outcome.meaning);
    }
    std::array<uint8_t, kReportSize> bytes{};
    std::transform(values.begin(), values.end(), bytes.begin(),
                   [](int32_t v) { return static_cast<uint8_t>(v); });
    std::cout << hexDump(bytes) << outcome.meaning << "\n";
    return kExitSuccess;
}

int rawWrite(const CommandContext& context, unsigned slot, const std::string& text) {
    const std::vector<uint8_t> data = parseHexBytesOfLength(text, kRawWriteSize, "DATA", "raw");
    const int32_t result = context.library().setZunOnce(static_cast<uint16_t>(slot), data.data());
    const CommandOutcome outcome = commandOutcome(Call::kRawWrite, result, {slot, 0, 0});
    if (!outcome.success) {
        throw CliError(outcome.code, outcome.meaning);
    }
    std::cout << outcome.meaning << "\n";
    if (!context.quiet && !outcome.note.empty()) {
        std::cerr << "vorlan: note: " << outcome.note << "\n";
    }
    return kExitSuccess;
}

int runRaw(const CommandContext& context) {
    const std::vector<std::string>& words = context.args.positionals();
    const unsigned slot = slotOf(context.args);
    // The word count is exact for read, so 'raw read 5' falls through to the usage error, as does
    // 'raw write' without data.
    if (words.size() == 1 && words[0] == "read") {
        return rawRead(context, slot);
    }
    if (words.size() >= 2 && words[0] == "write") {
        std::string data;
        // Starts after the word 'write', so 'write 01 02' gives "01 02" and a single unspaced
        // argument passes unchanged.
        for (std::size_t i = 1; i < words.size(); ++i) {
            data += (i > 1 ? " " : "") + words[i];
        }
        return rawWrite(context, slot, data);
    }
    throw UsageError("raw needs 'read', or 'write' and 16 DATA bytes; see 'vorlan raw --help'",
                     "raw");
}

}  // namespace

const Command kRawCommand{
    "raw",
    "read or write one raw report",
    "vorlan raw read [--slot N] | vorlan raw write [--slot N] DATA",
    "raw read reads one report of 64 bytes from the card in a slot (GetZunOnce)\n"
    "and prints it in hex with the result, byte 3. The library also gives 1\n"
    "for a failed read; a failed read leaves no bytes, which the tool reports\n"
    "as an error. All bytes zero means that no report came within 1000 ms.\n\n"
    "raw write sends one report of exactly 16 bytes (SetZunOnce), DATA in hex\n"
    "as for param. The library closes the card after it, so the next call on\n"
    "the card pauses 2 s while it searches for the cards anew (the simulated\n"
    "library does not wait).\n\n"
    "example:\n"
    "  $ vorlan raw read\n"
    "  0000  fb 6d 22 01 ...\n"
    "  ...\n"
    "  result 1 (byte 3, ...)",
    kRawOptions,
    runRaw,
};

}  // namespace vorlan::cli
