// The run of the cards on a script of reader messages, with the time
// given: no process, no pipe, no sleep. Each test reads what its outputs
// were told as a log of lines.
#include "run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlan::cli {
namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kT0 = 1'000'000'000;  // the readers' start

// Every event as one line: "block SN 3 slot 0", "gap SN 200 ms slot 1",
// "state SN silent since 80", "end SN blocks 3 ...".
class LogOutput final : public RunOutput {
  public:
    explicit LogOutput(const Run& run) : run_(run) {}
    void block(const RunBlock& block) override {
        lines.push_back("block " + name(block.card) + " " + std::to_string(block.block.number) +
                        " slot " + std::to_string(block.block.slot));
    }
    void gap(const RunGap& gap) override {
        lines.push_back("gap " + name(gap.card) + " " + ms(gap.fromMicros) + "-" +
                        ms(gap.toMicros) + " slot " + std::to_string(gap.slot));
    }
    void stateChanged(const StateChange& change) override {
        lines.push_back("state " + name(change.card) + " " +
                        std::string(healthName(change.health)) + " since " +
                        ms(change.sinceMicros) + " slot " + std::to_string(change.slot));
    }
    void ended(std::span<const CardSummary> cards) override {
        for (const CardSummary& card : cards) {
            lines.push_back("end " + name(card.card) + " blocks " + std::to_string(card.blocks) +
                            " frames " + std::to_string(card.frames) + " missing " +
                            (card.framesMissing ? std::to_string(*card.framesMissing) : "-") +
                            " gaps " + std::to_string(card.gaps) + " " + ms(kT0 + card.gapMicros) +
                            " ms silent " + ms(kT0 + card.silentMicros) + " ms restarts " +
                            std::to_string(card.restarts));
        }
    }
    // Lines that start with prefix, in order.
    [[nodiscard]] std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    std::vector<std::string> lines;

  private:
    [[nodiscard]] std::string name(std::size_t card) const {
        return run_.card(card).identity.name();
    }
    static std::string ms(uint64_t micros) { return std::to_string((micros - kT0) / kMs); }
    const Run& run_;
};

std::vector<RunCard> cards(std::initializer_list<const char*> serials) {
    std::vector<RunCard> out;
    unsigned slot = 0;
    for (const char* serial : serials) {
        out.push_back({{serial, "/dev/hidraw" + std::to_string(slot)}, slot, {}, {}});
        ++slot;
    }
    return out;
}

// A kind-34 block of 40 frames (960 values) at `atMs`, its last frame
// numbered `counter`; `holes` of its positions hold no value.
ReaderMessage block(unsigned slot, uint64_t atMs, uint32_t counter, std::size_t holes = 0) {
    ReaderMessage message;
    message.slot = slot;
    message.atMicros = kT0 + atMs * kMs;
    message.result = 1;
    message.info = {1, 0, 0, 0, 34};
    message.tailWords = {static_cast<int32_t>(counter & 0xFFFF), 0};
    message.values.assign(960 + holes, 7);
    for (std::size_t i = 0; i < holes; ++i) {
        message.values[960 + i] = VORLAN_VALUE_UNWRITTEN;
    }
    return message;
}

ReaderMessage event(ReaderEvent kind, unsigned slot, uint64_t atMs) {
    ReaderMessage message;
    message.event = kind;
    message.slot = slot;
    message.atMicros = kT0 + atMs * kMs;
    return message;
}

using Lines = std::vector<std::string>;

TEST(Run, AGoneCardsGapRunsFromItsLastBlockToItsReturnInWhicheverSlot) {
    struct Case {
        const char* what;
        unsigned backSlot;
    };
    for (const Case& c : {Case{"back in its own slot", 0}, Case{"back in another slot", 1}}) {
        cli::Run run(cards({"A", "B"}), {}, kT0);
        LogOutput log(run);
        run.attach(log, kT0);
        run.take(0, block(0, 40, 39));
        run.take(1, block(1, 41, 39));
        run.take(0, event(ReaderEvent::kLost, 0, 600));
        run.take(1, block(1, 81, 79));
        run.take(0, event(ReaderEvent::kBack, c.backSlot, 3040));
        run.take(0, block(c.backSlot, 3080, 3079));
        run.finish(kT0 + 4000 * kMs);
        EXPECT_EQ(log.only("gap"), Lines{"gap A 40-3040 slot 0"}) << c.what;
        EXPECT_EQ(log.only("state A"),
                  (Lines{"state A reading since 40 slot 0", "state A gone since 40 slot 0",
                         "state A reading since 3040 slot " + std::to_string(c.backSlot)}))
            << c.what;
        EXPECT_EQ(log.only("block A"),
                  (Lines{"block A 1 slot 0", "block A 2 slot " + std::to_string(c.backSlot)}))
            << c.what;
        EXPECT_EQ(run.slot(0), c.backSlot);
        EXPECT_EQ(log.only("block B").size(), 2U) << "the other card lost nothing";
    }
}

TEST(Run, ASearchMovesTheCardsThatDidNotHearOfAReplugUntilTheirReaderSaysOtherwise) {
    // A unplugged and back: A's reader says slot 1; B's reader, which read
    // on in slot 1 all along, never hears that B is in slot 0 now.
    cli::Run run(cards({"A", "B"}), {}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    run.take(0, event(ReaderEvent::kLost, 0, 100));
    run.take(0, event(ReaderEvent::kBack, 1, 2000));
    const std::vector<std::optional<unsigned>> found{1, 0};
    run.cardsAt(found);
    run.take(1, block(1, 2040, 2039));
    run.take(0, block(1, 2080, 2079));
    const std::vector<std::optional<unsigned>> gone{std::nullopt, 0};
    run.cardsAt(gone);
    EXPECT_EQ(log.only("block"), (Lines{"block B 1 slot 0", "block A 1 slot 1"}));
    EXPECT_EQ(run.slot(0), 1U) << "a card the search did not find keeps its slot";
    // B's reader found its card again elsewhere: its word counts again.
    run.take(1, event(ReaderEvent::kBack, 2, 3000));
    EXPECT_EQ(run.slot(1), 2U);
}

TEST(Run, AReaderThatDiesIsAGapUntilItsNewReaderRunsAndStatesSayWhy) {
    cli::Run run(cards({"A"}), {}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    run.take(0, block(0, 40, 39));
    run.readerDied(0, 137, true, 1, kT0 + 500 * kMs);
    run.readerStarted(0, kT0 + 1500 * kMs);
    run.take(0, block(0, 1600, 1599));
    // Its second reader dies too and is not started again.
    run.readerDied(0, 139, false, 1, kT0 + 2000 * kMs);
    run.finish(kT0 + 3000 * kMs);
    EXPECT_EQ(log.only("gap"), (Lines{"gap A 40-1500 slot 0", "gap A 1600-3000 slot 0"}));
    EXPECT_EQ(log.only("state"),
              (Lines{"state A reading since 40 slot 0", "state A restarting since 40 slot 0",
                     "state A reading since 1600 slot 0", "state A ended since 1600 slot 0"}));
    EXPECT_EQ(log.only("end"), Lines{"end A blocks 2 frames 80 missing 0 gaps 2 2860 ms silent 0 "
                                     "ms restarts 1"});
}

TEST(Run, ACardWithoutBlocksForLongIsSilentFromItsLastBlockUntilOneComes) {
    cli::Run run(cards({"A"}), {}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    for (uint64_t i = 1; i <= 5; ++i) {
        run.take(0, block(0, 40 * i, static_cast<uint32_t>(40 * i - 1)));
    }
    EXPECT_EQ(run.silentAfterMicros(0), cli::Run::kLeastSilentMicros);
    run.look(kT0 + 1199 * kMs);
    EXPECT_EQ(run.health(0), CardHealth::kReading) << "999 ms without a block is not silence";
    run.look(kT0 + 1200 * kMs);
    EXPECT_EQ(run.health(0), CardHealth::kSilent);
    // The block that ends it holds 5 waits that ran out, and the reports
    // of its last 40 ms.
    run.take(0, block(0, 5240, 5239, 5));
    run.finish(kT0 + 6000 * kMs);
    EXPECT_EQ(log.only("state"),
              (Lines{"state A reading since 40 slot 0", "state A silent since 200 slot 0",
                     "state A reading since 5240 slot 0"}));
    const auto end = log.only("end");
    ASSERT_EQ(end.size(), 1U);
    EXPECT_NE(end[0].find("silent 5000 ms"), std::string::npos) << end[0];
    EXPECT_EQ(log.only("gap"), Lines{}) << "a silent card is no gap: its positions say it";
}

TEST(Run, ABlockOfFailedReadsIsFailingAndItsStaleTailCountsNoFrame) {
    cli::Run run(cards({"A"}), {}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    run.take(0, block(0, 40, 39));
    ReaderMessage failed = block(0, 45, 39);
    failed.result = VORLAN_READ_FAILURES;
    failed.values.assign(960, VORLAN_VALUE_UNWRITTEN);
    failed.values[0] = 1;  // the library's failure mark
    run.take(0, failed);
    EXPECT_EQ(run.health(0), CardHealth::kFailing);
    run.take(0, block(0, 1085, 1079));
    run.finish(kT0 + 2000 * kMs);
    // 1040 reports numbered after frame 39; the third block holds 40 of
    // them: 1000 are missing, and the failed block's stale tail word is
    // no counter gone backwards.
    EXPECT_EQ(log.only("end"),
              Lines{"end A blocks 3 frames 80 missing 1000 gaps 0 0 ms silent 0 ms restarts 0"});
}

TEST(Run, FramesMissingCountReportsTheCounterSkippedAndNoneAcrossAGap) {
    cli::Run run(cards({"A", "B"}), {}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    // A: a marker and a rejected report in its second block (two empty
    // positions, two numbers), then three reports lost from its queue.
    run.take(0, block(0, 40, 39));
    run.take(0, block(0, 82, 81, 2));
    run.take(0, block(0, 125, 124));
    // B: its counter wraps at 65536; it is gone for a while, and what it
    // numbered meanwhile is its gap's, not missing.
    run.take(1, block(1, 40, 65530));
    run.take(1, block(1, 80, 34));
    run.take(1, event(ReaderEvent::kLost, 1, 100));
    run.take(1, event(ReaderEvent::kBack, 1, 900));
    run.take(1, block(1, 940, 900));
    run.take(1, block(1, 980, 940));
    run.finish(kT0 + 1000 * kMs);
    const auto end = log.only("end");
    ASSERT_EQ(end.size(), 2U);
    EXPECT_NE(end[0].find("frames 120 missing 3 "), std::string::npos) << end[0];
    EXPECT_NE(end[1].find("frames 160 missing 0 "), std::string::npos) << end[1];
}

TEST(Run, TwoOutputsAtOnceAndOneAttachedLaterSeesItsOwnSpan) {
    cli::Run run(cards({"A"}), {}, kT0);
    LogOutput whole(run);
    LogOutput later(run);
    run.attach(whole, kT0);
    run.take(0, block(0, 40, 39));
    run.take(0, event(ReaderEvent::kLost, 0, 100));
    // Attached while the card is gone: the gap reaches it from its attach.
    run.attach(later, kT0 + 1000 * kMs);
    run.take(0, event(ReaderEvent::kBack, 0, 2000));
    run.take(0, block(0, 2040, 2039));
    run.take(0, event(ReaderEvent::kLost, 0, 2100));
    // Detached while gone again: it gets the gap open now, to now.
    run.detach(later, kT0 + 3000 * kMs);
    run.take(0, event(ReaderEvent::kBack, 0, 4000));
    run.take(0, block(0, 4040, 4039));
    run.finish(kT0 + 5000 * kMs);
    EXPECT_EQ(whole.only("gap"), (Lines{"gap A 40-2000 slot 0", "gap A 2040-4000 slot 0"}));
    EXPECT_EQ(whole.only("block"),
              (Lines{"block A 1 slot 0", "block A 2 slot 0", "block A 3 slot 0"}));
    EXPECT_EQ(later.only("gap"), (Lines{"gap A 1000-2000 slot 0", "gap A 2040-3000 slot 0"}));
    EXPECT_EQ(later.only("block"), Lines{"block A 2 slot 0"});
    const auto end = later.only("end");
    ASSERT_EQ(end.size(), 1U);
    EXPECT_NE(end[0].find("blocks 1 "), std::string::npos)
        << "figures over its own span: " << end[0];
}

TEST(Run, TheEndWaitAllowsTwiceTheLongestBlockButNotTheTimeACardWasGone) {
    cli::Run run(cards({"A", "B"}), {std::nullopt, 2'000'000, 100'000}, kT0);
    run.take(0, block(0, 40, 39));
    EXPECT_EQ(run.endWaitMicros(), 2'100'000U) << "the least wait and a pump round";
    run.take(1, block(1, 1500, 1499));
    EXPECT_EQ(run.endWaitMicros(), 3'100'000U) << "twice B's first block of 1.5 s";
    run.take(0, event(ReaderEvent::kLost, 0, 100));
    run.take(0, event(ReaderEvent::kBack, 0, 20'000));
    run.take(0, block(0, 20'040, 20'039));
    EXPECT_EQ(run.endWaitMicros(), 3'100'000U);
}

TEST(Run, NoMoreBlocksOfACardThanThePlanAsks) {
    cli::Run run(cards({"A"}), {2, 2'000'000, 0}, kT0);
    LogOutput log(run);
    run.attach(log, kT0);
    for (uint64_t i = 1; i <= 4; ++i) {
        run.take(0, block(0, 40 * i, static_cast<uint32_t>(40 * i - 1)));
    }
    EXPECT_EQ(log.only("block").size(), 2U);
}

}  // namespace
}  // namespace vorlan::cli
