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
    return sinceSample_ + 1 >= std::clamp<uint64_t>(learnt / 4, 1, kProbeEvery);
}

uint64_t GatherPace::waitBefore(uint64_t nowMicros) const {
    if (blockMicros_ == 0) {
        return 0;  // not learnt yet: the call reads its reports as they come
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
    const uint64_t block = calls_++;
    const bool probe = probing();
    if (busyBlocks_ > 0) {
        --busyBlocks_;
    }
    const uint64_t callMicros = endMicros - std::min(endMicros, startMicros);
    if (callMicros >= kFoundAllMicros) {
        sample(block, endMicros, callMicros);
        return;
    }
    ++sinceSample_;
    if (probe && blockMicros_ > 0) {
        // Even the early call found its block whole: the ends expected are
        // late by more than the lead.
        endMicros_ -= std::min(endMicros_, kProbeLeadMicros);
    }
}

void GatherPace::sample(uint64_t block, uint64_t endMicros, uint64_t callMicros) {
    sinceSample_ = 0;
    const bool broken = blockMicros_ > 0 && (callMicros > blockMicros_ + kBreakMicros ||
                                             endMicros + kBreakMicros < expectedEnd(block) ||
                                             endMicros > expectedEnd(block) + kBreakMicros);
    if (!anchored_ || broken) {
        anchored_ = true;
        anchorBlock_ = block;
        anchorMicros_ = endMicros;
        endBlock_ = block;
        endMicros_ = endMicros;
        return;
    }
    // The longer the span between the first sample and this one, the less
    // the few microseconds each sample is late weigh in a block's time.
    const bool first = blockMicros_ == 0;
    blockMicros_ = (endMicros - std::min(endMicros, anchorMicros_)) / (block - anchorBlock_);
    const uint64_t expected = expectedEnd(block);
    endMicros_ = first || endMicros <= expected ? endMicros : expected + (endMicros - expected) / 4;
    endBlock_ = block;
}

}  // namespace vorlan::cli
