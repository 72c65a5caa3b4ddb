#include "gather_pace.hpp"

#include <algorithm>

namespace vorlan::cli {

uint64_t GatherPace::expectedEnd(uint64_t block) const {
    return endMicros_ + (block - endBlock_) * blockMicros_;
}

bool GatherPace::probing() const {
    // A block's time learnt over few blocks may be off by a sample's
    // lateness shared among them, and the expected ends drift by that much
    // a block: early on, probes come often, then seldom.
    const uint64_t learnt = calls_ - anchorBlock_;
    return probeNext_ || sinceSample_ + 1 >= std::clamp<uint64_t>(learnt / 4, 1, kProbeEvery);
}

uint64_t GatherPace::queuedCallMicros() const {
    if (blockMicros_ == 0) {
        return 0;
    }
    // A window in which every call waited gives too long a time; a quarter
    // of a block keeps a call that waited for a whole block a sample.
    return std::min({quickestNow_, quickestBefore_, blockMicros_ / 4});
}

void GatherPace::noteQueuedCall(uint64_t callMicros) {
    quickestNow_ = std::min(quickestNow_, callMicros);
    if (++windowCalls_ == kQueuedCallWindow) {
        quickestBefore_ = quickestNow_;
        quickestNow_ = kSlowestQueuedCallMicros;
        windowCalls_ = 0;
    }
}

bool GatherPace::brokeTimeline(uint64_t block, uint64_t endMicros, uint64_t callMicros) const {
    return blockMicros_ > 0 && (callMicros > blockMicros_ + kBreakMicros ||
                                endMicros > expectedEnd(block) + kBreakMicros);
}

void GatherPace::relearn() {
    // The card's timeline broke (it was silent for a while): it is learnt
    // anew from the calls after this one, which start with nothing queued.
    anchored_ = false;
    blockMicros_ = 0;
    probeNext_ = false;
}

uint64_t GatherPace::waitBefore(uint64_t nowMicros) const {
    if (blockMicros_ == 0 || catchingUp_) {
        // Not learnt yet, or behind: the call takes what is queued and
        // waits for the rest as it comes.
        return 0;
    }
    const uint64_t end = expectedEnd(calls_);
    const uint64_t target = probing() ? end - std::min(end, kProbeLeadMicros) : end + kMarginMicros;
    const uint64_t wait = target > nowMicros ? target - nowMicros : 0;
    return std::min(wait, busyBlocks_ > 0 ? kBusyGatherMicros : kLongestGatherMicros);
}

void GatherPace::waited(uint64_t askedMicros, uint64_t tookMicros) {
    if (tookMicros > askedMicros + kLateMicros) {
        busyBlocks_ = kBusyBlocks;
    }
}

void GatherPace::called(uint64_t startMicros, uint64_t endMicros) {
    // As waitBefore saw it: a call on a learnt timeline is made just after
    // its block's expected end, or, as a probe, just before it.
    const bool timed = blockMicros_ > 0 && !catchingUp_;
    const bool probe = timed && probing();
    if (probe) {
        probeNext_ = false;
    }
    const uint64_t block = calls_++;
    if (busyBlocks_ > 0) {
        --busyBlocks_;
    }
    const uint64_t callMicros = endMicros - std::min(endMicros, startMicros);
    const bool foundAll = callMicros < queuedCallMicros() + kFoundAllMicros;
    noteQueuedCall(callMicros);
    if (!foundAll && (!timed || probe)) {
        sample(block, endMicros, callMicros);
        return;
    }
    ++sinceSample_;
    if (!foundAll) {
        // Made after its block's expected end, it either waited (the block
        // ended later than expected) or was slow; a probe tells which.
        if (brokeTimeline(block, endMicros, callMicros)) {
            relearn();
        } else {
            probeNext_ = true;
            if (endMicros > expectedEnd(block) + kLateMicros) {
                busyBlocks_ = kBusyBlocks;  // held up inside the call, most likely
            }
        }
        return;
    }
    if (probe) {
        // Even the early call found its block whole: the ends expected are
        // late by more than the lead, by how much cannot be told. The calls
        // go at once until one has to wait, which is a sample again.
        catchingUp_ = true;
    }
}

void GatherPace::sample(uint64_t block, uint64_t endMicros, uint64_t callMicros) {
    sinceSample_ = 0;
    catchingUp_ = false;
    if (brokeTimeline(block, endMicros, callMicros)) {
        relearn();
        return;
    }
    if (!anchored_) {
        anchored_ = true;
        anchorBlock_ = block;
        anchorMicros_ = endMicros;
        anchorCallMicros_ = callMicros;
        endBlock_ = block;
        endMicros_ = endMicros;
        return;
    }
    // The longer the span between the first sample and this one, the less
    // the few microseconds each sample is late weigh in a block's time.
    const uint64_t learnt =
        (endMicros - std::min(endMicros, anchorMicros_)) / (block - anchorBlock_);
    if (blockMicros_ == 0) {
        // Learnt from two calls, one of which may have been held up. The
        // first started with nothing queued, so it took no longer than its
        // block unless it was held up itself; a time too short only makes
        // the next calls wait, and is learnt longer from them.
        blockMicros_ = std::min(learnt, std::max(anchorCallMicros_, learnt / 2));
    } else {
        // A block's time made too long would make every call later than the
        // last, so it grows slowly; one too short only makes calls wait.
        blockMicros_ = std::min(learnt, blockMicros_ + blockMicros_ / 16);
    }
    const uint64_t expected = expectedEnd(block);
    if (endMicros > expected + kLateMicros) {
        busyBlocks_ = kBusyBlocks;  // held up inside the call, most likely
    }
    endMicros_ = endMicros <= expected ? endMicros : expected + (endMicros - expected) / 4;
    endBlock_ = block;
}

}  // namespace vorlan::cli
