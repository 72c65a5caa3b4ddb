// What a station publishes of its run, on a virtual clock: the meta after
// every connection, batches of about 100 ms, events held while the broker
// is away and the span it could not publish named once it is back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_payload.hpp"
#include "station_publisher.hpp"
#include "topics.hpp"

namespace vorlan::cli::station {
namespace {

struct Message {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

// Stands in for the broker link by keeping accepted messages in memory. While `up` is false,
// publish() returns false and records nothing, so `sent` holds just what a connected broker would
// have taken. Changing `up` does not notify the publisher; a test must call linkChanged() itself.
class ListOutbox final : public Outbox {
  public:
    [[nodiscard]] bool connected() const override { return up; }
    bool publish(const std::string& topic, std::string_view payload, int qos,
                 bool retain) override {
        if (!up) {
            return false;
        }
        sent.push_back({topic, std::string(payload), qos, retain});
        return true;
    }
    // Returns copies in the order they were published. The result is a snapshot, so a test has to
    // ask again to see messages sent later.
    [[nodiscard]] std::vector<Message> on(const std::string& topic) const {
        std::vector<Message> found;
        for (const Message& message : sent) {
            if (message.topic == topic) {
                found.push_back(message);
            }
        }
        return found;
    }
    bool up = true;
    std::vector<Message> sent;
};

// The wall clock of the test: the steady clock plus a day.
int64_t testUtc(uint64_t steady) {
    // The fixed offset, in microseconds, keeps the two clocks far apart: testUtc(0) is
    // 86'400'000'000, so a steady time published where UTC belongs fails the comparison.
    return static_cast<int64_t>(steady) + 86'400'000'000;
}

class PublisherTest : public ::testing::Test {
  protected:
    PublisherTest() { make(PublisherPlan{"bench", "1.0", true}); }

    // Replaces the publisher but not the outbox, so a test that needs another plan calls this
    // before it publishes anything; messages already in `sent` would still be counted.
    void make(const PublisherPlan& plan) {
        CardMeta meta;
        meta.station = "bench";
        meta.card.name = "SIM/0001";
        meta.count = 4;
        meta.layout = plainLayout(2);
        // The run is identified by its UTC start; the batch test expects this same value in each
        // decoded batch.
        meta.run = testUtc(0);
        meta.data = true;
        publisher_ =
            std::make_unique<StationPublisher>(plan, std::vector<CardMeta>{meta}, outbox_, testUtc);
    }

    // Block `number` of the card, returned at `at`: four values, one a hole.
    void block(uint64_t number, uint64_t at) {
        // Held in the fixture so that the values outlive this call; the next block() overwrites
        // them.
        values_ = {static_cast<int32_t>(number), 2, VORLAN_VALUE_UNWRITTEN, 4};
        RunBlock run;
        run.atMicros = at;
        run.block.number = number;
        run.block.elapsedMicros = at;
        run.block.values = values_;
        publisher_->block(run);
    }

    // Time moves only through the `at` values a test passes, so nothing here waits. The summary is
    // a local, and the span over it is valid just for this call.
    void tick(uint64_t at) {
        CardSummary summary;
        summary.blocks = blocks_;
        publisher_->tick(at, std::span(&summary, 1));
    }

    // Every block number in the data published, in order.
    [[nodiscard]] std::vector<uint64_t> publishedBlocks() const {
        std::vector<uint64_t> numbers;
        for (const Message& message :
             outbox_.on(cardTopic("bench", "SIM/0001", CardTopic::kData))) {
            const auto batch = decodeData(message.payload);
            EXPECT_TRUE(batch.has_value());
            for (const DataBlock& data : batch->blocks) {
                numbers.push_back(data.number);
            }
        }
        return numbers;
    }

    // Declared before `publisher_`, so it is destroyed after the publisher that was constructed
    // with it.
    ListOutbox outbox_;
    std::unique_ptr<StationPublisher> publisher_;
    std::vector<int32_t> values_;
    uint64_t blocks_ = 0;
};

TEST_F(PublisherTest, AnnouncesItselfOnEveryConnection) {
    publisher_->linkChanged(true, "mqtt://a:1883", "");
    tick(0);
    // A second tick on the same connection must not repeat the announcement, hence the counts of
    // one below.
    tick(10'000);
    ASSERT_EQ(outbox_.on(statusTopic("bench")).size(), 1U);
    EXPECT_TRUE(outbox_.on(statusTopic("bench"))[0].retain);
    const auto meta = outbox_.on(cardTopic("bench", "SIM/0001", CardTopic::kMeta));
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(meta.size(), 1U);
    EXPECT_TRUE(meta[0].retain);
    ASSERT_TRUE(parseMeta(meta[0].payload).has_value());
    // A broker that restarted has lost what was retained: said again.
    publisher_->linkChanged(false, "mqtt://a:1883", "lost");
    publisher_->linkChanged(true, "mqtt://b:1883", "");
    // The counts below are totals over both connections: one announcement from the first and one
    // from the second.
    tick(20'000);
    EXPECT_EQ(outbox_.on(statusTopic("bench")).size(), 2U);
    EXPECT_EQ(outbox_.on(cardTopic("bench", "SIM/0001", CardTopic::kMeta)).size(), 2U);
}

TEST_F(PublisherTest, BatchesBlocksAndKeepsTheirPositions) {
    publisher_->linkChanged(true, "mqtt://a:1883", "");
    tick(0);
    for (uint64_t n = 1; n <= 10; ++n) {
        block(n, n * 20'000);
        // Blocks come 20 ms apart, so ticks fall at 100 ms and 200 ms, each with five new blocks
        // behind it.
        if (n % 5 == 0) {
            tick(n * 20'000);
        }
    }
    // Pushes out whatever the last tick left pending, so all ten blocks can be checked.
    publisher_->flushAll(300'000);
    const auto data = outbox_.on(cardTopic("bench", "SIM/0001", CardTopic::kData));
    // Proves that the blocks were split over several messages, and keeps the loop below from
    // passing on an empty list.
    ASSERT_GE(data.size(), 2U);
    uint64_t expectPosition = 0;
    uint64_t expectNumber = 1;
    for (const Message& message : data) {
        EXPECT_EQ(message.qos, 1);
        const auto batch = decodeData(message.payload);
        ASSERT_TRUE(batch.has_value());
        EXPECT_EQ(batch->run, testUtc(0));
        for (const DataBlock& one : batch->blocks) {
            EXPECT_EQ(one.number, expectNumber++);
            // Positions run on across batch borders and count holes too: with four values a block,
            // block 2 starts at 4 and block 10 at 36.
            EXPECT_EQ(one.firstPosition, expectPosition);
            // The UTC time has to match the block's own steady time, not the moment its batch was
            // sent.
            EXPECT_EQ(one.utcMicros, testUtc(one.steadyMicros));
            ASSERT_EQ(one.values.size(), 4U);
            EXPECT_EQ(one.values[2], VORLAN_VALUE_UNWRITTEN);
            expectPosition += one.values.size();
        }
    }
    // One past the last block; catches a missing tail, which the loop alone would not notice.
    EXPECT_EQ(expectNumber, 11U);
}

// The broker away longer than the backlog keeps: the newest 250 ms are
// published once it is back, the older blocks are named by their span.
TEST_F(PublisherTest, NamesWhatItCouldNotPublishOnceBack) {
    PublisherPlan plan{"bench", "1.0", true};
    plan.backlogMicros = 250'000;
    make(plan);
    publisher_->linkChanged(true, "mqtt://a:1883", "");
    tick(0);
    block(1, 20'000);
    // Block 1 is 180 ms old here, past the batch time, so it goes out before the link drops and
    // must not appear in the lost span.
    tick(200'000);
    outbox_.up = false;
    publisher_->linkChanged(false, "mqtt://a:1883", "connection lost");
    RunGap gap;
    gap.fromMicros = 250'000;
    gap.toMicros = 260'000;
    publisher_->gap(gap);
    for (uint64_t n = 2; n <= 6; ++n) {
        // Blocks 2 to 6 arrive at 400, 500, 600, 700 and 800 ms.
        block(n, n * 100'000 + 200'000);
        tick(n * 100'000 + 200'000);
    }
    // At 800 ms a backlog of 250 ms reaches back to 550 ms: blocks 4, 5 and 6 stay, blocks 2 and 3
    // are dropped.
    EXPECT_EQ(publisher_->unpublishedBlocks(), 2U);
    // The outbox has to accept messages before the publisher hears of the connection, or anything
    // it sends in response would be refused.
    outbox_.up = true;
    publisher_->linkChanged(true, "mqtt://a:1883", "");
    block(7, 1'000'000);
    tick(1'100'000);
    // Blocks 4 to 6 are 300 to 500 ms old at this last tick, yet are still expected: once the link
    // is back they are published, not aged out.
    EXPECT_EQ(publishedBlocks(), (std::vector<uint64_t>{1, 4, 5, 6, 7}));
    // The events held while it was away come now, with the span.
    std::vector<CardEvent> events;
    for (const Message& message : outbox_.on(cardTopic("bench", "SIM/0001", CardTopic::kEvents))) {
        const auto event = parseEvent(message.payload);
        ASSERT_TRUE(event.has_value()) << message.payload;
        events.push_back(*event);
    }
    bool sawGap = false;
    bool sawLost = false;
    bool sawSpan = false;
    for (const CardEvent& event : events) {
        sawGap = sawGap || event.kind == CardEvent::Kind::kGap;
        sawLost = sawLost || (event.kind == CardEvent::Kind::kBroker && event.action == "lost");
        if (event.kind == CardEvent::Kind::kUnpublished) {
            // The checks below run only if such an event exists, so the flag is what makes the
            // test fail when none was sent.
            sawSpan = true;
            EXPECT_EQ(event.firstBlock, 2U);
            EXPECT_EQ(event.lastBlock, 3U);
            // The span runs from the time of block 2 to that of block 3, the first and last
            // dropped.
            EXPECT_EQ(event.fromUtcMicros, testUtc(400'000));
            EXPECT_EQ(event.toUtcMicros, testUtc(500'000));
        }
    }
    EXPECT_TRUE(sawGap);
    EXPECT_TRUE(sawLost);
    EXPECT_TRUE(sawSpan);
}

}  // namespace
}  // namespace vorlan::cli::station
