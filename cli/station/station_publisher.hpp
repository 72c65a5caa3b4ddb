// What a station publishes of its run: each card's meta (again on every
// connection, since a broker that restarted without persistence has lost
// its retained messages), its stats every second, its events as they
// happen, and with --data its values in batches of about 100 ms.
//
// The run's events are taken in the run's thread and only gathered there;
// tick() publishes from the station's own loop. Publishing never waits for
// the broker: while it is away nothing is handed on, and once it is back
// each card's events say which span and which blocks it could not publish
// (the station's own files hold them).
#ifndef VORLAN_CLI_STATION_STATION_PUBLISHER_HPP
#define VORLAN_CLI_STATION_STATION_PUBLISHER_HPP

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel_stats.hpp"
#include "data_payload.hpp"
#include "run_output.hpp"
#include "station_payloads.hpp"

namespace vorlan::cli::station {

// Where the messages go: the MQTT link, or a test's list.
class Outbox {
  public:
    virtual ~Outbox() = default;
    [[nodiscard]] virtual bool connected() const = 0;
    // False when the message was not handed on.
    virtual bool publish(const std::string& topic, std::string_view payload, int qos,
                         bool retain) = 0;
};

struct PublisherPlan {
    std::string station;
    std::string version;                    // vorlan's, in the status
    bool data = false;                      // --data: the values too
    uint64_t statsEveryMicros = 1'000'000;  // a card's stats
    uint64_t dataEveryMicros = 100'000;     // a batch of a card's values
    // A batch is published early at this size, so that no message grows
    // past what a broker takes (mosquitto's default limit is far above).
    std::size_t mostBatchBytes = 4U << 20U;
    // While the broker is away, a card's batches of the last so many
    // microseconds (and at most so many bytes) are kept and published once
    // it is back: a move to another node of a cluster, which waits for the
    // cluster to elect new leaders (some seconds), loses nothing. Older
    // ones are what the events name as not published.
    uint64_t backlogMicros = 30'000'000;
    std::size_t backlogBytes = 64U << 20U;
};

class StationPublisher final : public RunOutput {
  public:
    // utcAt: the wall clock at a moment of the steady clock (steady_clock.hpp).
    using UtcAt = int64_t (*)(uint64_t steadyMicros);
    StationPublisher(PublisherPlan plan, std::vector<CardMeta> cards, Outbox& outbox, UtcAt utcAt);

    // RunOutput, from the run's thread.
    void block(const RunBlock& block) override;
    void gap(const RunGap& gap) override;
    void stateChanged(const StateChange& change) override;
    void marker(const RunMarker& marker) override;

    // A file of the local recording opened or closed: an event of every card.
    void fileEvent(const std::string& file, std::string_view action, unsigned piece,
                   uint64_t nowMicros);
    // The link's news (from its own thread): connected to broker, or lost.
    void linkChanged(bool up, const std::string& broker, const std::string& why);

    // From the station's loop: publishes what is due at nowMicros (steady
    // clock): the status and meta after a connection, events, batches,
    // and each card's second (cards: the run's figures now, in its order).
    void tick(uint64_t nowMicros, std::span<const CardSummary> cards);
    // The batches and events still held, published now (at the end).
    void flushAll(uint64_t nowMicros);

    // Blocks that could not be published so far, over every card.
    [[nodiscard]] uint64_t unpublishedBlocks() const;

  private:
    struct Span {  // what could not be published, while the broker was away
        int64_t fromUtc = 0;
        int64_t toUtc = 0;
        uint64_t firstBlock = 0;
        uint64_t lastBlock = 0;
        uint64_t blocks = 0;
    };
    struct Held {  // a batch waiting for the broker
        std::string payload;
        uint64_t firstBlock = 0;
        uint64_t lastBlock = 0;
        uint64_t blocks = 0;
        int64_t fromUtc = 0;
        int64_t toUtc = 0;
    };
    struct Card {
        Card(CardMeta cardMeta, ChannelStats cardStats)
            : meta(std::move(cardMeta)), stats(std::move(cardStats)) {}
        CardMeta meta;
        ChannelStats stats;
        DataBatch batch;
        std::size_t batchBytes = 0;
        std::deque<Held> backlog;
        std::size_t backlogBytes = 0;
        uint64_t positions = 0;  // in the run so far
        uint64_t lastBlock = 0;
        int64_t lastUtc = 0;
        std::optional<Span> unpublished;  // open while the broker is away
        uint64_t unpublishedBlocks = 0;
        std::vector<std::string> events;  // waiting to be published
        uint64_t secondStart = 0;
        uint64_t framesBefore = 0;
        uint64_t blocksBefore = 0;
        bool secondStarted = false;
    };

    void cardEventLocked(Card& card, CardEvent event);
    void stationEventLocked(const CardEvent& event);
    void publishBatchLocked(Card& card, uint64_t nowMicros);
    void publishEventsLocked(Card& card);
    void drainBacklogLocked(Card& card);
    void missedLocked(Card& card, uint64_t firstBlock, uint64_t lastBlock, uint64_t blocks,
                      int64_t fromUtc, int64_t toUtc);
    void reportMissedLocked(Card& card, int64_t nowUtc);

    PublisherPlan plan_;
    Outbox& outbox_;
    UtcAt utcAt_;
    mutable std::mutex mutex_;
    std::vector<Card> cards_;
    uint64_t nextData_ = 0;
    // Bumped by linkChanged (another thread); tick() publishes the status
    // and the meta again when it moved.
    std::mutex linkMutex_;  // guards connections_ and linkEvents_ alone
    unsigned connections_ = 0;
    unsigned announced_ = 0;
    std::vector<CardEvent> linkEvents_;
};

}  // namespace vorlan::cli::station

#endif
