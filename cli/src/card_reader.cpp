#include "card_reader.hpp"

#include <algorithm>

#include "block.hpp"
#include "count_rule.hpp"
#include "gather_pace.hpp"

namespace vorlan::cli {

bool onlyFailedReads(const ReaderMessage& block) {
    // The result alone does not decide it, since a frame's own result byte can have the same
    // value. The empty test must come before begin() + 1.
    return block.result == VORLAN_READ_FAILURES && !block.values.empty() && block.values[0] == 1 &&
           std::none_of(block.values.begin() + 1, block.values.end(), isWritten);
}

namespace {

ReaderMessage event(ReaderEvent kind, unsigned slot, uint64_t at) {
    ReaderMessage message;
    message.event = kind;
    message.slot = slot;
    message.atMicros = at;
    return message;
}

}  // namespace

bool readCard(const LibraryTable& library, const CardReaderPlan& plan, const CardReaderHooks& hooks,
              const std::atomic<bool>& stop) {
    std::vector<int32_t> values(valuesWritable(plan.count));
    // The slot the card is open in; none while it is to be searched for.
    bool open = false;
    unsigned slot = 0;
    bool lost = false;
    bool opened = false;
    uint64_t blocks = 0;
    ReaderMessage message;
    GatherPace pace;
    while (!stop && (!plan.blocks || blocks < *plan.blocks)) {
        if (!open) {
            const std::optional<unsigned> found = hooks.search();
            if (found && library.openZunDevice(static_cast<uint16_t>(*found)) ==
                             static_cast<int32_t>(*found)) {
                slot = *found;
                open = true;
                // A device opened anew starts with an empty queue, and its
                // card's blocks end at other times.
                pace = GatherPace{};
                if (lost) {
                    hooks.send(event(ReaderEvent::kBack, slot, hooks.nowMicros()));
                    lost = false;
                }
                opened = true;
            } else if (!opened && !plan.mayBeGone) {
                return false;
            } else {
                if (!lost) {
                    hooks.send(event(ReaderEvent::kLost, slot, hooks.nowMicros()));
                    lost = true;
                }
                hooks.pause(kRetryMicros);
                continue;
            }
        }
        if (hooks.gather) {
            const uint64_t from = hooks.nowMicros();
            const uint64_t wait = pace.waitBefore(from);
            if (wait > 0) {
                hooks.gather(wait);
                pace.waited(wait, hooks.nowMicros() - from);
                if (stop) {
                    break;
                }
            }
        }
        // Whatever the call leaves marked it did not write: a block without
        // a frame keeps none of the block before's frame fields (block.hpp).
        std::fill(values.begin(), values.end(), VORLAN_VALUE_UNWRITTEN);
        message.info.fill(VORLAN_VALUE_UNWRITTEN);
        message.tailWords.fill(VORLAN_VALUE_UNWRITTEN);
        message.tailBytes.fill(VORLAN_VALUE_UNWRITTEN);
        message.event = ReaderEvent::kBlock;
        message.slot = slot;
        const uint64_t calledAt = hooks.nowMicros();
        message.result = library.getZunData(static_cast<uint16_t>(slot), values.data(), plan.count,
                                            message.info.data(), message.tailWords.data(),
                                            message.tailBytes.data());
        message.atMicros = hooks.nowMicros();
        pace.called(calledAt, message.atMicros);
        if (message.result < VORLAN_NO_CARD_IN_SLOT || message.result > VORLAN_READ_FAILURES) {
            // The implicit open failed: the card is gone, or has another
            // path now. Its next search finds it wherever it is.
            if (!lost) {
                hooks.send(event(ReaderEvent::kLost, slot, message.atMicros));
                lost = true;
            }
            open = false;
            continue;
        }
        message.values.assign(values.begin(),
                              values.begin() + static_cast<std::ptrdiff_t>(positionsUsed(
                                                   values, plan.count, message.info[4])));
        hooks.send(message);
        ++blocks;
        if (onlyFailedReads(message)) {
            hooks.pause(kRetryMicros);
        }
    }
    return true;
}

}  // namespace vorlan::cli
