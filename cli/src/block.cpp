/*
 * Finds how much of a values array a call used, scanning back from its end over unwritten marks.
 */
#include "block.hpp"

#include <algorithm>

#include "record_kinds.hpp"

namespace vorlan::cli {

std::size_t positionsUsed(std::span<const int32_t> written, uint32_t count, int32_t lastKind) {
    std::size_t limit = setsFillLimit(lastKind) ? VORLAN_KIND38_FILL_LIMIT : VorlanFillLimit(count);
    limit = std::min(limit, written.size());
    std::size_t end = written.size();
    while (end > limit && !isWritten(written[end - 1])) {
        --end;
    }
    // With 100 elements and limit 64, a last value at index 69 gives 70; none past the limit gives
    // 64.
    return end;
}

}  // namespace vorlan::cli
