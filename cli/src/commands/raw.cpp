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
    // The zero start matters: the checks below tell a failed read from a real report by whether
    // the bytes are still zero.
    std::array<int32_t, kReportSize> values{};
    const int32_t result = context.library().getZunOnce(static_cast<uint16_t>(slot), values.data());
    const MessageFields fields{slot, 0, 0};
    // Byte 3 of a report lies between 0 and 255, so a negative result is an error whatever the
    // array holds.
    if (result < 0) {
        throw resultError(Call::kRawRead, result, fields);
    }
    const bool empty = std::all_of(values.begin(), values.end(), [](int32_t v) { return v == 0; });
    // A failed read gives 1 and leaves the bytes alone, so with all of them
    // still zero a 1 cannot have come from byte 3 of a report.
    if (result == 1 && empty) {
        throw resultError(Call::kRawRead, result, fields);
    }
    // With 1 ruled out above, untouched zeros mean that no report came in time, so this gets its
    // own message instead of a library error.
    if (empty) {
        throw CliError(kExitCardError, "slot " + std::to_string(slot) +
                                           ": no report within 1000 ms; check that the card "
                                           "is sending, and try again");
    }
    std::array<uint8_t, kReportSize> bytes{};
    // Each int32_t holds one byte of the report; the cast keeps the low 8 bits, so 0xfb stays
    // 0xfb.
    std::transform(values.begin(), values.end(), bytes.begin(),
                   [](int32_t v) { return static_cast<uint8_t>(v); });
    std::cout << hexDump(bytes) << "result " << result;
    // A 1 gets this far only with at least one non-zero byte, which shows that a report was read,
    // so the output explains the value rather than failing.
    if (result == 1) {
        std::cout << " (byte 3; the library gives 1 for a failed read too, but a failed "
                     "read leaves the bytes unwritten)";
    } else {
        std::cout << " (byte 3)";
    }
    std::cout << "\n";
    return kExitSuccess;
}

int rawWrite(const CommandContext& context, unsigned slot, const std::string& text) {
    // The call takes no length, so the parser must deliver exactly 16 bytes before the pointer is
    // handed over.
    const std::vector<uint8_t> data = parseHexBytesOfLength(text, kRawWriteSize, "DATA", "raw");
    const int32_t result = context.library().setZunOnce(static_cast<uint16_t>(slot), data.data());
    // Unlike param, where the code comes back, success here is the single value 1.
    if (result != 1) {
        throw resultError(Call::kRawWrite, result, {slot, 0, 0});
    }
    std::cout << "sent 16 bytes to slot " << slot << "\n";
    // The note goes to stderr, so stdout carries just the line above.
    if (!context.quiet) {
        std::cerr << "vorlan: note: the library closes the card after a raw write; the next "
                     "call on it pauses 2 s while it searches for the cards\n";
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
