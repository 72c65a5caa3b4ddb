/*
 * Gathers a run's blocks, gaps, state changes and markers into a batch and an event queue for each
 * card, then hands them to an outbox as messages. The callbacks fill these under mutex_, and
 * tick(), called again and again, sends what is due; block() itself sends when a batch is full.
 * Link news waits under a lock of its own until the next tick. A payload the outbox refuses stays
 * in its card's backlog or queue, and what outgrows the backlog is folded into one span that a
 * later event names.
 */
#include "station_publisher.hpp"

#include <algorithm>
#include <utility>

#include "topics.hpp"

namespace vorlan::cli::station {

namespace {

// Events held for a card while the broker is away; beyond it the oldest go
// (a card that goes and comes every second for an hour makes no more).
constexpr std::size_t kMostHeldEvents = 2000;

// Reckons a block's share of a batch, a fixed part plus four bytes a value, so that block() can
// watch the size without encoding: 1000 values add kDataBlockBytes + 4000.
constexpr std::size_t kBlockBytes(std::size_t values) {
    return kDataBlockBytes + 4 * values;
}

}  // namespace

StationPublisher::StationPublisher(PublisherPlan plan, std::vector<CardMeta> cards, Outbox& outbox,
                                   UtcAt utcAt)
    : plan_(std::move(plan)), outbox_(outbox), utcAt_(utcAt) {
    cards_.reserve(cards.size());
    for (CardMeta& meta : cards) {
        // The stats and the run id are taken from meta before it is moved into the card below.
        ChannelStats stats(meta.layout);
        const int64_t run = meta.run;
        Card card{std::move(meta), std::move(stats)};
        card.batch.run = run;
        cards_.push_back(std::move(card));
    }
}

void StationPublisher::block(const RunBlock& block) {
    const std::lock_guard lock(mutex_);
    // A card is known by its place in the constructor's list; an index past the end is ignored,
    // here and in gap() and stateChanged().
    if (block.card >= cards_.size()) {
        return;
    }
    Card& card = cards_[block.card];
    const Block& values = block.block;
    card.stats.add(values.values);
    // The position of the block's first value, read before the count grows: after a block of 50
    // values the next one starts at 50.
    const uint64_t first = card.positions;
    card.positions += values.values.size();
    card.lastBlock = values.number;
    // A time of 0 means the block carries no wall clock of its own, so one is worked out from its
    // steady time.
    card.lastUtc = block.utcMicros != 0 ? block.utcMicros : utcAt_(block.atMicros);
    if (!plan_.data) {
        return;
    }
    DataBlock data;
    data.number = values.number;
    data.firstPosition = first;
    data.result = values.result;
    data.info = values.info;
    data.tailWords = values.tailWords;
    data.tailBytes = values.tailBytes;
    data.steadyMicros = block.atMicros;
    data.utcMicros = card.lastUtc;
    data.elapsedMicros = values.elapsedMicros;
    data.values.assign(values.values.begin(), values.values.end());
    card.batchBytes += kBlockBytes(data.values.size());
    card.batch.blocks.push_back(std::move(data));
    // Full by bytes or by blocks, the batch goes out from the run's thread without waiting for the
    // tick.
    if (card.batchBytes >= plan_.mostBatchBytes || card.batch.blocks.size() >= kMostDataBlocks) {
        publishBatchLocked(card, block.atMicros);
    }
}

void StationPublisher::gap(const RunGap& gap) {
    const std::lock_guard lock(mutex_);
    if (gap.card >= cards_.size()) {
        return;
    }
    CardEvent event;
    event.kind = CardEvent::Kind::kGap;
    event.fromUtcMicros = utcAt_(gap.fromMicros);
    event.toUtcMicros = utcAt_(gap.toMicros);
    // A gap is dated at its end, when its whole span is known.
    event.utcMicros = event.toUtcMicros;
    event.cause = std::string(gapCauseName(gap.cause));
    event.slot = gap.slot;
    cardEventLocked(cards_[gap.card], std::move(event));
}

void StationPublisher::stateChanged(const StateChange& change) {
    const std::lock_guard lock(mutex_);
    if (change.card >= cards_.size()) {
        return;
    }
    CardEvent event;
    event.kind = CardEvent::Kind::kState;
    event.utcMicros = utcAt_(change.atMicros);
    event.fromUtcMicros = utcAt_(change.sinceMicros);
    event.health = change.health;
    event.before = change.before;
    event.slot = change.slot;
    cardEventLocked(cards_[change.card], std::move(event));
}

void StationPublisher::marker(const RunMarker& marker) {
    const std::lock_guard lock(mutex_);
    CardEvent event;
    event.kind = CardEvent::Kind::kMarker;
    event.utcMicros = utcAt_(marker.atMicros);
    event.text = marker.text;
    event.source = marker.source;
    stationEventLocked(event);
}

void StationPublisher::fileEvent(const std::string& file, std::string_view action, unsigned piece,
                                 uint64_t nowMicros) {
    const std::lock_guard lock(mutex_);
    CardEvent event;
    event.kind = CardEvent::Kind::kFile;
    event.utcMicros = utcAt_(nowMicros);
    event.file = file;
    event.action = std::string(action);
    event.piece = piece;
    stationEventLocked(event);
}

void StationPublisher::linkChanged(bool up, const std::string& broker, const std::string& why) {
    // The link's thread: never the lock that tick() holds while it
    // publishes through the link.
    const std::lock_guard lock(linkMutex_);
    CardEvent event;
    event.kind = CardEvent::Kind::kBroker;
    event.broker = broker;
    event.action = up ? "connected" : "lost";
    event.text = why;
    // The event has no time yet; tick() stamps it when it collects it.
    linkEvents_.push_back(std::move(event));
    if (up) {
        // Only a new connection counts, not a loss, so tick() sees a reconnection even when the
        // link fell and came back between two ticks.
        ++connections_;
    }
}

// Needs mutex_ held, as do all the methods ending in Locked. The event becomes JSON here, so its
// time and fields must be final by now.
void StationPublisher::cardEventLocked(Card& card, CardEvent event) {
    event.station = plan_.station;
    event.card = card.meta.card.name;
    if (card.events.size() >= kMostHeldEvents) {
        card.events.erase(card.events.begin());
    }
    card.events.push_back(eventJson(event));
}

void StationPublisher::stationEventLocked(const CardEvent& event) {
    // Each card gets its own copy under its own name, so a subscriber to one card also sees the
    // station's events.
    for (Card& card : cards_) {
        cardEventLocked(card, event);
    }
}

// Widens the card's one open span, or opens it. The running total in unpublishedBlocks grows apart
// from the span and outlives its report.
void StationPublisher::missedLocked(Card& card, uint64_t firstBlock, uint64_t lastBlock,
                                    uint64_t blocks, int64_t fromUtc, int64_t toUtc) {
    card.unpublishedBlocks += blocks;
    if (!card.unpublished) {
        card.unpublished = Span{fromUtc, toUtc, firstBlock, lastBlock, blocks};
        return;
    }
    Span& span = *card.unpublished;
    span.fromUtc = std::min(span.fromUtc, fromUtc);
    span.toUtc = std::max(span.toUtc, toUtc);
    if (blocks != 0) {
        // A span opened by a second without blocks has no real first block: after block 10 it
        // reads 11 to 10 with 0 blocks. The first real blocks then set firstBlock outright, rather
        // than by the minimum.
        span.firstBlock = span.blocks != 0 ? std::min(span.firstBlock, firstBlock) : firstBlock;
        span.lastBlock = std::max(span.lastBlock, lastBlock);
        span.blocks += blocks;
    }
}

void StationPublisher::publishBatchLocked(Card& card, uint64_t /*nowMicros*/) {
    if (!card.batch.blocks.empty()) {
        const DataBlock& first = card.batch.blocks.front();
        const DataBlock& last = card.batch.blocks.back();
        // first and last refer into the batch, so everything is read from them before the blocks
        // are cleared.
        Held held{encodeData(card.batch),   first.number,    last.number,
                  card.batch.blocks.size(), first.utcMicros, last.utcMicros};
        card.backlogBytes += held.payload.size();
        card.backlog.push_back(std::move(held));
        card.batch.blocks.clear();
        card.batchBytes = 0;
    }
    // Runs even when the batch was empty, so a card that has gone quiet still gets its backlog
    // out.
    drainBacklogLocked(card);
}

void StationPublisher::drainBacklogLocked(Card& card) {
    const std::string topic = cardTopic(plan_.station, card.meta.card.name, CardTopic::kData);
    // Oldest first, stopping at the first refusal, so batches leave in order and none is skipped.
    while (!card.backlog.empty() && outbox_.connected() &&
           outbox_.publish(topic, card.backlog.front().payload, 1, false)) {
        card.backlogBytes -= card.backlog.front().payload.size();
        card.backlog.pop_front();
    }
    // What is older than the backlog keeps is not published: named.
    while (!card.backlog.empty() && (card.backlogBytes > plan_.backlogBytes ||
                                     card.backlog.back().toUtc - card.backlog.front().fromUtc >
                                         static_cast<int64_t>(plan_.backlogMicros))) {
        // Age is measured from the oldest batch's start to the newest one's end, not to now: with
        // the default 30 s and batches of 100 ms, about 300 are kept. The old batch must be
        // counted as missed before it is popped.
        const Held& old = card.backlog.front();
        missedLocked(card, old.firstBlock, old.lastBlock, old.blocks, old.fromUtc, old.toUtc);
        card.backlogBytes -= old.payload.size();
        card.backlog.pop_front();
    }
}

void StationPublisher::publishEventsLocked(Card& card) {
    if (card.events.empty() || !outbox_.connected()) {
        return;
    }
    const std::string topic = cardTopic(plan_.station, card.meta.card.name, CardTopic::kEvents);
    std::size_t sent = 0;
    for (const std::string& event : card.events) {
        if (!outbox_.publish(topic, event, 1, false)) {
            break;
        }
        ++sent;
    }
    // Only the events handed on are removed; the rest keep their order for the next try.
    card.events.erase(card.events.begin(), card.events.begin() + static_cast<std::ptrdiff_t>(sent));
}

void StationPublisher::reportMissedLocked(Card& card, int64_t nowUtc) {
    if (!card.unpublished || !outbox_.connected()) {
        return;
    }
    const Span& span = *card.unpublished;
    CardEvent event;
    event.kind = CardEvent::Kind::kUnpublished;
    event.station = plan_.station;
    event.card = card.meta.card.name;
    event.utcMicros = nowUtc;
    event.fromUtcMicros = span.fromUtc;
    event.toUtcMicros = span.toUtc;
    event.firstBlock = span.firstBlock;
    event.lastBlock = span.lastBlock;
    if (outbox_.publish(cardTopic(plan_.station, card.meta.card.name, CardTopic::kEvents),
                        eventJson(event), 1, false)) {
        // The span closes only once its event is handed on; until then further misses widen it.
        card.unpublished.reset();
    }
}

void StationPublisher::tick(uint64_t nowMicros, std::span<const CardSummary> summaries) {
    std::vector<CardEvent> linkEvents;
    unsigned connections = 0;
    {
        // The link's lock is released before mutex_ is taken, so the two are never held together
        // and linkChanged() never waits for a publish.
        const std::lock_guard lock(linkMutex_);
        linkEvents.swap(linkEvents_);
        connections = connections_;
    }
    const std::lock_guard lock(mutex_);
    const int64_t nowUtc = utcAt_(nowMicros);
    for (CardEvent& event : linkEvents) {
        event.utcMicros = nowUtc;
        stationEventLocked(event);
    }
    // Compares counts, so several reconnections between two ticks are announced once.
    if (connections != announced_ && outbox_.connected()) {
        bool all = outbox_.publish(statusTopic(plan_.station),
                                   statusJson(true, "", plan_.version, nowUtc), 1, true);
        for (const Card& card : cards_) {
            // The first refusal stops the rest, and announced_ stays behind, so the next tick
            // starts again from the status. Status and meta are retained, for subscribers that
            // come later.
            all = all &&
                  outbox_.publish(cardTopic(plan_.station, card.meta.card.name, CardTopic::kMeta),
                                  metaJson(card.meta), 1, true);
        }
        if (all) {
            announced_ = connections;
        }
    }
    const bool dataDue = nowMicros >= nextData_;
    if (dataDue) {
        // Counted from now rather than from the last due time, so a late tick causes no burst of
        // catching up.
        nextData_ = nowMicros + plan_.dataEveryMicros;
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Card& card = cards_[i];
        if (dataDue) {
            publishBatchLocked(card, nowMicros);
        }
        if (i < summaries.size()) {
            const CardSummary& summary = summaries[i];
            // The first tick only sets the starting figures; otherwise the first rate would take
            // in all that came before it.
            if (!card.secondStarted) {
                card.secondStarted = true;
                card.secondStart = nowMicros;
                card.framesBefore = summary.frames;
                card.blocksBefore = summary.blocks;
                card.stats.reset();
            } else if (nowMicros - card.secondStart >= plan_.statsEveryMicros) {
                // Rates divide by the time that really passed: 500 frames in 1.25 s give 400 a
                // second.
                const double seconds = static_cast<double>(nowMicros - card.secondStart) / 1e6;
                CardSecond second;
                second.station = plan_.station;
                second.card = card.meta.card.name;
                second.utcMicros = nowUtc;
                second.health = summary.health;
                second.reportsPerSecond =
                    static_cast<double>(summary.frames - card.framesBefore) / seconds;
                second.valuesPerSecond = static_cast<double>(card.stats.values()) / seconds;
                second.blocks = summary.blocks;
                second.framesMissing = summary.framesMissing;
                second.emptyPositions = summary.emptyPositions;
                const bool sent = outbox_.connected() &&
                                  outbox_.publish(cardTopic(plan_.station, card.meta.card.name,
                                                            CardTopic::kStats),
                                                  statsJson(second, card.stats), 0, false);
                // With --data the backlog counts the missed blocks, and counting them here as well
                // would double them.
                if (!sent && !plan_.data) {
                    // Without --data the stats are what a subscriber has
                    // of the values: a second they miss is named too.
                    missedLocked(card, card.blocksBefore + 1, summary.blocks,
                                 summary.blocks - card.blocksBefore, utcAt_(card.secondStart),
                                 nowUtc);
                }
                // The second ends whether or not it was sent; stats are not held for later.
                card.stats.reset();
                card.secondStart = nowMicros;
                card.framesBefore = summary.frames;
                card.blocksBefore = summary.blocks;
            }
        }
        reportMissedLocked(card, nowUtc);
        publishEventsLocked(card);
    }
}

// Batches go first, since draining may drop some and open a span that the report then names.
// Everything is tried once, without waiting, and the second under way gets no stats.
void StationPublisher::flushAll(uint64_t nowMicros) {
    const std::lock_guard lock(mutex_);
    const int64_t nowUtc = utcAt_(nowMicros);
    for (Card& card : cards_) {
        publishBatchLocked(card, nowMicros);
        reportMissedLocked(card, nowUtc);
        publishEventsLocked(card);
    }
}

uint64_t StationPublisher::unpublishedBlocks() const {
    const std::lock_guard lock(mutex_);
    uint64_t blocks = 0;
    for (const Card& card : cards_) {
        blocks += card.unpublishedBlocks;
    }
    return blocks;
}

}  // namespace vorlan::cli::station
