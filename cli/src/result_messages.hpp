// What the library's result codes mean for each call, and what to try: one
// table, so that every command words the same result the same way.
#ifndef VORLAN_CLI_RESULT_MESSAGES_HPP
#define VORLAN_CLI_RESULT_MESSAGES_HPP

#include <cstdint>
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

// "0x05"
std::string hexCode(unsigned code);

}  // namespace vorlan::cli

#endif
