#include "acquisition.hpp"

#include <algorithm>
#include <chrono>

#include "block.hpp"
#include "count_rule.hpp"
#include "result_messages.hpp"

namespace vorlan::cli {

uint64_t steadyMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

AcquisitionEnd acquire(const LibraryTable& library, const AcquisitionPlan& plan,
                       const RowFormatter& formatter, Output& output, const std::atomic<bool>& stop,
                       AcquisitionStatus& status) {
    for (const unsigned slot : plan.slots) {
        if (stop) {
            return AcquisitionEnd::kStopped;
        }
        const int32_t opened = library.openZunDevice(static_cast<uint16_t>(slot));
        if (opened < 0) {
            throw resultError(Call::kOpen, opened, {slot, plan.count, 0, plan.simulated});
        }
    }
    const uint64_t start = steadyMicros();
    status.startMicros = start;
    status.started = true;
    const uint64_t durationMicros = plan.duration ? static_cast<uint64_t>(*plan.duration * 1e6) : 0;

    // The library writes only the positions a frame filled: every other
    // element keeps the mark it was given before the call.
    const std::size_t writable = valuesWritable(plan.count);
    std::vector<int32_t> values(writable);
    std::vector<uint64_t> blocksOf(plan.slots.size(), 0);
    RowBuffer rows;
    bool headerWritten = false;
    uint64_t valuesSoFar = 0;
    uint64_t elapsed = 0;  // at the last call's return
    for (;;) {
        bool anyLeft = false;
        for (std::size_t i = 0; i < plan.slots.size(); ++i) {
            if (plan.blocks && blocksOf[i] >= *plan.blocks) {
                continue;
            }
            if (stop) {
                output.flush();
                return AcquisitionEnd::kStopped;
            }
            if (plan.duration && blocksOf[i] != 0 && elapsed >= durationMicros) {
                continue;
            }
            anyLeft = true;
            const unsigned slot = plan.slots[i];
            std::fill(values.begin(), values.end(), VORLAN_VALUE_UNWRITTEN);
            Block block;
            block.slot = slot;
            block.number = ++blocksOf[i];
            block.result = library.getZunData(static_cast<uint16_t>(slot), values.data(),
                                              plan.count, block.info.data(), block.tailWords.data(),
                                              block.tailBytes.data());
            elapsed = steadyMicros() - start;
            block.elapsedMicros = elapsed;
            // 255 may also mean that three reads failed; the values written
            // before the failures are still the card's, and the row is
            // written as any other.
            if (block.result < 0 || block.result > VORLAN_READ_FAILURES) {
                output.take(rows);
                output.flush();
                throw resultError(Call::kReadBlock, block.result,
                                  {slot, VORLAN_FILL_LIMIT(plan.count), 0, plan.simulated});
            }
            block.values = std::span<const int32_t>(values).first(
                positionsUsed(values, plan.count, block.info[4]));
            if (!headerWritten) {
                output.take(formatter.header());
                headerWritten = true;
            }
            formatter.append(block, rows);
            output.take(rows);
            valuesSoFar += static_cast<uint64_t>(
                std::count_if(block.values.begin(), block.values.end(), isWritten));
            status.values = valuesSoFar;
            status.blocks = status.blocks + 1;
        }
        if (!anyLeft) {
            break;
        }
    }
    output.flush();
    return AcquisitionEnd::kDone;
}

}  // namespace vorlan::cli
