#include "card_stream.hpp"

#include <algorithm>

#include "card_model.hpp"
#include "input/frames.hpp"

namespace vorlan::simcard {

std::string CardStreams::PathOf(std::size_t card, std::size_t plugIn) {
    std::string path = "simulated:" + std::to_string(card + 1);
    if (plugIn > 1) {
        path += "." + std::to_string(plugIn);
    }
    return path;
}

sim::CardId CardStreams::AddToSimulator(std::size_t card) {
    std::wstring serial = std::to_wstring(card + 1);
    serial.insert(0, 4 - std::min<std::size_t>(serial.size(), 4), L'0');
    const sim::CardId id =
        sim::AddCard(sim::CardDescription{.path = PathOf(card, cards_.at(card).plugIn),
                                          .manufacturer = L"Vorlan (simulated)",
                                          .product = L"Simulated card " + std::to_wstring(card + 1),
                                          .serialNumber = L"SIM-" + serial});
    cardOfSimId_.resize(id + 1, card);
    cardOfSimId_[id] = card;
    sim::SetInputSource(id, [this](sim::CardId simId, std::size_t length, uint64_t nowMs) {
        Feed(simId, length, nowMs);
    });
    return id;
}

void CardStreams::PlugIn(std::size_t cards, const FaultPlan& faults, uint64_t (*clockMs)()) {
    clockMs_ = clockMs;
    cards_.assign(std::min(cards, kMostCards), Card{});
    for (std::size_t n = 0; n < cards_.size(); ++n) {
        cards_[n].faults = faults.cards.at(n);
        anyFaults_ = anyFaults_ || cards_[n].faults.Any();
        cards_[n].simId = AddToSimulator(n);
    }
    if (clockMs_ != nullptr || anyFaults_) {
        sim::SetEntryListener([this] { Update(); });
    }
    Update();
}

void CardStreams::Update() {
    if (clockMs_ != nullptr) {
        sim::CatchUpClock(clockMs_());
    }
    if (!anyFaults_) {
        return;
    }
    const uint64_t now = sim::NowMs();
    if (now < nextChangeMs_) {
        return;  // every call of a run comes here: most find nothing to do
    }
    nextChangeMs_ = kForever;
    for (std::size_t n = 0; n < cards_.size(); ++n) {
        Card& card = cards_[n];
        if (!card.faults.Any()) {
            continue;
        }
        nextChangeMs_ = std::min({nextChangeMs_, card.faults.unplugged.NextEdgeAfter(now),
                                  card.faults.readsFail.NextEdgeAfter(now),
                                  card.faults.writesFail.NextEdgeAfter(now)});
        // Each unplugging that is over has brought the card back as a new
        // device, listed after those that never left.
        const std::size_t plugIn = 1 + card.faults.unplugged.EndedBy(now);
        if (plugIn != card.plugIn) {
            sim::Unplug(card.simId);
            card.plugIn = plugIn;
            card.queued = 0;
            card.opensSeen = 0;
            card.simId = AddToSimulator(n);
        }
        if (card.faults.unplugged.Holds(now)) {
            sim::Unplug(card.simId);
        } else {
            sim::Plug(card.simId);
        }
        sim::SetReadsFail(card.simId, card.faults.readsFail.Holds(now));
        sim::SetWritesFail(card.simId, card.faults.writesFail.Holds(now));
    }
}

void CardStreams::TakeArrivals(Card& card, uint64_t nowMs) {
    // A device opened since the last look starts with an empty queue: the
    // kernel keeps nothing a card sent before the device was opened.
    const int opens = sim::TotalOpens(card.simId);
    if (opens != card.opensSeen) {
        card.opensSeen = opens;
        card.queued = 0;
        card.nextArrivalMs = sim::LastOpenMs(card.simId);
    }
    while (card.queued < kKernelQueue) {
        const uint64_t due = card.faults.silent.FirstOutside(card.nextArrivalMs);
        if (due > nowMs) {
            card.nextArrivalMs = std::max(card.nextArrivalMs, nowMs + 1);
            return;
        }
        card.queue.at((card.queueHead + card.queued) % kKernelQueue) = due;
        ++card.queued;
        card.nextArrivalMs = due + 1;
    }
    // The queue is full: what the card sent since is lost.
    card.nextArrivalMs = std::max(card.nextArrivalMs, nowMs + 1);
}

void CardStreams::SendFrame(Card& card, std::size_t number, uint64_t frame) {
    const CardFaults& faults = card.faults;
    const Flaws flaws{
        .badCrc = faults.badCrcEvery != 0 && (frame + 1) % faults.badCrcEvery == 0,
        .unlistedKind = faults.unlistedEvery != 0 && (frame + 1) % faults.unlistedEvery == 0};
    sim::SendReportBytes(card.simId, StreamReport(frame, static_cast<uint8_t>(number), flaws),
                         frame);
}

void CardStreams::Feed(sim::CardId id, std::size_t length, uint64_t nowMs) {
    const std::size_t number = cardOfSimId_.at(id);
    Card& card = cards_.at(number);
    if (card.simId != id) {
        return;  // a device of a plug-in that is over: its reads fail
    }
    // A read that waits must not wait past the moment its card is unplugged
    // or its reads begin to fail: it fails then, as it does on a card.
    const uint64_t breaks = std::min(card.faults.unplugged.NextStartAfter(nowMs),
                                     card.faults.readsFail.NextStartAfter(nowMs));
    if (length == kSensorReportSize) {
        const uint64_t due = card.faults.silent.FirstOutside(nowMs);
        if (breaks <= due) {
            sim::SendReadError(id, breaks);
        } else if (due != kForever) {
            sim::SendReportBytes(id, SensorReport(due), due);
        }
        return;
    }
    TakeArrivals(card, nowMs);
    if (card.queued > 0) {
        const uint64_t frame = card.queue.at(card.queueHead);
        card.queueHead = (card.queueHead + 1) % kKernelQueue;
        --card.queued;
        SendFrame(card, number, frame);
        return;
    }
    // Nothing has come yet: the read waits for the next report.
    const uint64_t due = card.faults.silent.FirstOutside(card.nextArrivalMs);
    if (breaks <= due) {
        sim::SendReadError(id, breaks);
    } else if (due != kForever) {
        card.nextArrivalMs = due + 1;
        SendFrame(card, number, due);
    }
}

}  // namespace vorlan::simcard
