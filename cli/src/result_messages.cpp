#include "result_messages.hpp"

#include <algorithm>
#include <string_view>

#include "platform/system_words.hpp"
#include "vorlan.h"

namespace vorlan::cli {

namespace {

// One row of the table: call and result are the key, exitCode and text the answer. The text is a
// view, so it must point at storage that outlives the table, as string literals do.
struct ResultMessage {
    Call call;
    int32_t result;
    ExitCode exitCode;
    std::string_view text;
};

// -258 reads the same for every per-card call.
constexpr std::string_view kNoCardOpened =
    "slot {slot}: no card could be opened (is it plugged in?); try 'vorlan list'";

// The simulated library has no cards only when it was told so.
constexpr std::string_view kNoSimulatedCard =
    "slot {slot}: no card could be opened: the simulated card library was loaded with "
    "VORLAN_SIMULATED_CARDS=0; set it to 1 to 16, or unset it for one card";
// A search concerns no particular slot, so this text leaves out {slot}, which would print whatever
// number the fields happen to hold.
constexpr std::string_view kNoSimulatedCardFound =
    "no card found: the simulated card library was loaded with VORLAN_SIMULATED_CARDS=0; set "
    "it to 1 to 16, or unset it for one card";

// The simulated library's cards stand in slots 0 to VORLAN_SIMULATED_CARDS - 1.
constexpr std::string_view kNoSimulatedCardInSlot =
    "slot {slot} holds no card: the simulated card library was loaded with fewer cards (one "
    "when VORLAN_SIMULATED_CARDS is unset); set VORLAN_SIMULATED_CARDS to {cards} or more for "
    "a card in slot {slot}, and see 'vorlan list' for the cards found";

// A write reports its failure as -1, or as 0 bytes written.
constexpr std::string_view kParamWriteFailed =
    "slot {slot}: the write of parameter code {code} failed; check the card and try again "
    "(the card is opened again by the next call)";
constexpr std::string_view kRawWriteFailed =
    "slot {slot}: the raw report could not be written; check the card and try again";

constexpr ResultMessage kMessages[] = {
    {Call::kFindCards, -1, kExitCardError, platform::kHidLayerFailed},
    {Call::kFindCards, 0, kExitNoCard, platform::kNoCardFound},
    {Call::kOpen, VORLAN_NO_CARD_IN_SLOT, kExitNoCard,
     "slot {slot} holds no card; see 'vorlan list' for the cards found"},
    {Call::kOpen, VORLAN_OPEN_FAILED, kExitNoCard,
     "slot {slot}: no card could be opened (the slot may hold none); see 'vorlan list' for "
     "the cards found, check that the card is plugged in, and try again"},
    {Call::kReadBlock, -1, kExitCardError,
     "slot {slot}: no valid frame arrived in the block (the card sent nothing usable for "
     "{count} positions); check that the card is measuring, or see what it sends with "
     "'vorlan raw read --slot {slot}'"},
    {Call::kSensor, -1, kExitCardError,
     "slot 0: the read failed; check that the card is plugged in and try again"},
    {Call::kParam, -1, kExitCardError, kParamWriteFailed},
    {Call::kParam, 0, kExitCardError, kParamWriteFailed},
    {Call::kRawRead, 1, kExitCardError,
     "slot {slot}: the read failed; try again (the next call searches for the cards anew)"},
    {Call::kRawWrite, -1, kExitCardError, kRawWriteFailed},
    {Call::kRawWrite, 0, kExitCardError, kRawWriteFailed},
};

// Copies the text up to each brace pair, puts the field's value in its place and goes on behind
// the closing brace. Values put in are not scanned again. For slot 3, "set it to {cards} for slot
// {slot}" becomes "set it to 4 for slot 3". A name that matches no branch vanishes from the output
// without an error, so a new field needs a branch here.
std::string fill(std::string_view text, int32_t result, const MessageFields& fields) {
    std::string out;
    while (!text.empty()) {
        const std::size_t open = text.find('{');
        const std::size_t close = text.find('}', open);
        // With no complete pair left, the rest is copied as it stands, a lone opening brace
        // included.
        if (open == std::string_view::npos || close == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, open);
        const std::string_view field = text.substr(open + 1, close - open - 1);
        if (field == "slot") {
            out += std::to_string(fields.slot);
        } else if (field == "cards") {
            out += std::to_string(fields.slot + 1);
        } else if (field == "count") {
            out += std::to_string(fields.count);
        } else if (field == "code") {
            out += hexCode(fields.code);
        } else if (field == "result") {
            out += std::to_string(result);
        }
        text.remove_prefix(close + 1);
    }
    return out;
}

}  // namespace

CliError resultError(Call call, int32_t result, const MessageFields& fields) {
    // Handled ahead of the table because the wording is the same for each call but the search; a
    // row per call would repeat it. kFindCards is left out since its texts name no slot.
    if (result == VORLAN_NO_CARD && call != Call::kFindCards) {
        return {kExitNoCard,
                fill(fields.simulated ? kNoSimulatedCard : kNoCardOpened, result, fields)};
    }
    if (result == 0 && call == Call::kFindCards && fields.simulated) {
        return {kExitNoCard, fill(kNoSimulatedCardFound, result, fields)};
    }
    // Must come before the loop: the table has a row for this same pair, and it would answer a
    // simulated run with the advice for real cards.
    if (result == VORLAN_NO_CARD_IN_SLOT && call == Call::kOpen && fields.simulated) {
        return {kExitNoCard, fill(kNoSimulatedCardInSlot, result, fields)};
    }
    for (const ResultMessage& message : kMessages) {
        if (message.call == call && message.result == result) {
            return {message.exitCode, fill(message.text, result, fields)};
        }
    }
    // Reached for a pair that has no row, so a new result code still gives an error that shows its
    // number.
    return {kExitCardError,
            fill("slot {slot}: the library gave the unexpected result {result}; check that "
                 "the library in use is a vorlan card library of this version",
                 result, fields)};
}

CommandOutcome commandOutcome(Call call, int32_t result, const MessageFields& fields,
                              std::span<const int32_t> report) {
    const std::string slot = std::to_string(fields.slot);
    CommandOutcome outcome;
    switch (call) {
        case Call::kParam:
            // The library answers a sent command with its code and a failed
            // write with -1 or 0: for code 0 the two look the same.
            outcome.success = result == static_cast<int32_t>(fields.code);
            if (outcome.success) {
                outcome.meaning =
                    "sent parameter code " + hexCode(fields.code) + " to slot " + slot;
                if (fields.code == 0) {
                    outcome.warning =
                        "slot " + slot +
                        ": for code 0x00 the library gives 0 both when the command was sent and "
                        "when the write failed; check the card's response to be sure";
                }
            }
            break;
        case Call::kRawWrite:
            outcome.success = result == 1;
            if (outcome.success) {
                outcome.meaning =
                    "sent " + std::to_string(VORLAN_RAW_DATA_SIZE) + " bytes to slot " + slot;
                outcome.note =
                    "the library closes the card after a raw write; the next call on "
                    "it pauses " +
                    std::to_string(VORLAN_SEARCH_PAUSE_MS / 1000) +
                    " s while it searches for the cards";
            }
            break;
        case Call::kRawRead: {
            const bool empty =
                std::all_of(report.begin(), report.end(), [](int32_t v) { return v == 0; });
            // A failed read gives 1 and leaves the bytes alone, so with all
            // of them still zero a 1 cannot have come from byte 3 of a report.
            if (result >= 0 && empty && result != 1) {
                outcome.code = kExitCardError;
                outcome.meaning = "slot " + slot + ": no report within " +
                                  std::to_string(VORLAN_READ_TIMEOUT_MS) +
                                  " ms; check that the card is sending, and try again";
                return outcome;
            }
            outcome.success = result >= 0 && !empty;
            if (outcome.success) {
                outcome.meaning = "result " + std::to_string(result) +
                                  (result == 1 ? " (byte 3; the library gives 1 for a failed read "
                                                 "too, but a failed read leaves the bytes "
                                                 "unwritten)"
                                               : " (byte 3)");
            }
            break;
        }
        default:
            break;
    }
    if (!outcome.success) {
        const CliError error = resultError(call, result, fields);
        outcome.code = error.code();
        outcome.meaning = error.what();
    }
    return outcome;
}

// Prints exactly two lower-case digits from the low eight bits: 5 gives "0x05" and 0x1f gives
// "0x1f". Higher bits are not shown.
std::string hexCode(unsigned code) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[(code >> 4) & 0xF] + kDigits[code & 0xF];
}

}  // namespace vorlan::cli
