#include "card_stream.hpp"

#include <algorithm>
#include <string>

#include "card_model.hpp"
#include "input/frames.hpp"

namespace vorlan::simcard {

namespace {

// What a card sent while its reader was busy elsewhere waits in the queue
// the kernel keeps for an open hidraw node: the newest 64 reports.
constexpr uint64_t kKernelQueue = 64;

}  // namespace

void CardStreams::PlugIn(std::size_t cards, uint64_t (*clockMs)()) {
    clockMs_ = clockMs;
    for (std::size_t n = 1; n <= std::min(cards, kMostCards); ++n) {
        const sim::CardId card = sim::AddCard(
            sim::CardDescription{"simulated:" + std::to_string(n), L"Vorlan (simulated)",
                                 L"Simulated card " + std::to_wstring(n)});
        sim::SetInputSource(card, [this](sim::CardId id, std::size_t length, uint64_t nowMs) {
            Feed(id, length, nowMs);
        });
    }
}

void CardStreams::Feed(sim::CardId id, std::size_t length, uint64_t nowMs) {
    uint64_t now = nowMs;
    if (clockMs_ != nullptr) {
        sim::CatchUpClock(clockMs_());
        now = sim::NowMs();
    }
    if (length == kSensorReportSize) {
        sim::SendReportBytes(id, SensorReport(now), now);
        return;
    }
    uint64_t k = nextFrame_.at(id);
    if (k == 0 || now >= k + kKernelQueue) {
        k = k == 0 ? now : now - kKernelQueue + 1;
    }
    nextFrame_.at(id) = k + 1;
    sim::SendReportBytes(id, StreamReport(k, static_cast<uint8_t>(id)), k);
}

}  // namespace vorlan::simcard
