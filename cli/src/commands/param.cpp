// vorlan param: a parameter command (code and 14 data bytes) to a card.
#include <array>
#include <iostream>

#include "command.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

namespace {

constexpr std::size_t kParamDataSize = VORLAN_PARAM_DATA_SIZE;

const std::array kParamOptions = {kSlotOption};

// DATA may come as one argument ("0102...") or as one argument per byte.
std::string joinedFrom(const std::vector<std::string>& words, std::size_t first) {
    // A space goes before each word but the first one taken: {"0x05", "01", "02"} with first 1
    // gives "01 02".
    std::string text;
    for (std::size_t i = first; i < words.size(); ++i) {
        text += (i > first ? " " : "") + words[i];
    }
    return text;
}

int runParam(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    const std::vector<std::string>& words = args.positionals();
    if (words.size() < 2) {
        throw UsageError("param needs a CODE and 14 DATA bytes; see 'vorlan param --help'",
                         "param");
    }
    const unsigned slot = slotOf(args);
    const auto code = parseNumber(words[0], 0, 255);
    if (!code) {
        throw UsageError("CODE must be a number from 0 to 255 (or 0x00 to 0xff), not '" + words[0] +
                             "'; see 'vorlan param --help'",
                         "param");
    }
    const std::vector<uint8_t> data =
        parseHexBytesOfLength(joinedFrom(words, 1), kParamDataSize, "DATA", "param");

    const auto codeByte = static_cast<uint8_t>(*code);
    const int32_t result =
        context.library().setZunParam(static_cast<uint16_t>(slot), codeByte, data.data());
    const CommandOutcome outcome = commandOutcome(Call::kParam, result, {slot, 0, codeByte});
    if (!outcome.success) {
        throw CliError(outcome.code, outcome.meaning);
    }
    std::cout << outcome.meaning << "\n";
    if (!outcome.warning.empty()) {
        std::cerr << "vorlan: warning: " << outcome.warning << "\n";
    }
    return kExitSuccess;
}

}  // namespace

const Command kParamCommand{
    "param",
    "send a parameter command (code and 14 bytes) to a card",
    "vorlan param [--slot N] CODE DATA",
    "Sends a parameter command to the card in a slot (SetZunParam).\n"
    "CODE is a number from 0 to 255, decimal or hex (0x05). DATA is exactly 14\n"
    "bytes in hex: 0102030405060708090a0b0c0d0e, 01 02 03 ... or 01:02:03:...\n\n"
    "The library gives 0 for a failed write, so for code 0 success and failure\n"
    "look the same: the tool then warns on stderr and exits with 0.\n\n"
    "example:\n"
    "  $ vorlan param 0x05 00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d\n"
    "  sent parameter code 0x05 to slot 0",
    kParamOptions,
    runParam,
};

}  // namespace vorlan::cli
