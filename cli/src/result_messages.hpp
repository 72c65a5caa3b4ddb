// What the library's result codes mean for each call, and what to try: one
// table, so that every command words the same result the same way.
#ifndef VORLAN_CLI_RESULT_MESSAGES_HPP
#define VORLAN_CLI_RESULT_MESSAGES_HPP

#include <cstdint>
#include <span>
#include <string>

#include "errors.hpp"

namespace vorlan::cli {

enum class Call { kFindCards, kOpen, kReadBlock, kSensor, kParam, kRawRead, kRawWrite };

// Filled into the messages' {slot}, {cards} (slot + 1), {count}, {code} and
// {result}.
struct MessageFields {
    unsigned slot = 0;
    uint64_t count = 0;      // positions of a block
    unsigned code = 0;       // parameter code
    bool simulated = false;  // the simulated card library, where "plugged in" means nothing
};

// The error for a result of call that is a failure: from the table, or a
// message for a result the library should never give.
CliError resultError(Call call, int32_t result, const MessageFields& fields);

// What a card command's result means, in the words of the tool's commands
// (param, raw write, raw read) and of the panel, which shows the same.
struct CommandOutcome {
    bool success = false;  // the command did what was asked
    ExitCode code = kExitSuccess;
    // The line a command prints when it succeeded ("sent parameter code
    // 0x05 to slot 0"; for a raw read "result 1 (byte 3)", after the
    // report's bytes), or the error's text.
    std::string meaning;
    // A doubt the result leaves although it counts as success: for code 0
    // a sent command and a failed write both give 0. Empty when none.
    std::string warning;
    // What the call did besides (a raw write closes the card). Empty when
    // nothing.
    std::string note;
};

// The outcome of a parameter command, a raw write or a raw read (call
// kParam, kRawWrite, kRawRead) that gave result; fields.code is the
// parameter code. For a raw read, report is the 64 values the call left
// in an array of zeros: all of them still zero mean that no report came,
// which is no success, and with result 1 a failed read.
CommandOutcome commandOutcome(Call call, int32_t result, const MessageFields& fields,
                              std::span<const int32_t> report = {});

// "0x05"
std::string hexCode(unsigned code);

}  // namespace vorlan::cli

#endif
