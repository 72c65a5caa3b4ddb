// The panel's model as the run feeds it: every card's columns on the run's
// one clock, a silence as a gap in time, markers, and settings changed while
// blocks come.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "json_value.hpp"
#include "panel_model.hpp"
#include "steady_clock.hpp"

namespace vorlan::panel {
namespace {

constexpr unsigned kValuesPerBlock = 10;
constexpr uint64_t kBlockMicros = 10'000;  // 10 values in 10 ms: 1000 samples a second

struct Fixture {
    PanelModel model{{{0, "CARD-A", "m", "p"}, {1, "CARD-B", "m", "p"}}, true, kValuesPerBlock};
    uint64_t base = cli::steadyMicros();
    std::vector<uint64_t> blocks = {0, 0};
    std::vector<int32_t> next = {0, 0};

    Fixture() {
        ScopeSettings settings;
        settings.channels = 1;
        settings.sampleRate = 1000;
        settings.windowSeconds = 5;
        settings.columns = 5000;  // a column a sample
        model.configure(settings);
    }

    // Card `card`'s block that returned `micros` after the base.
    void block(std::size_t card, uint64_t micros) {
        std::vector<int32_t> values(kValuesPerBlock);
        for (int32_t& value : values) {
            value = next[card]++;
        }
        cli::RunBlock run;
        run.card = card;
        run.atMicros = base + micros;
        run.block.number = ++blocks[card];
        run.block.values = values;
        model.block(run);
    }

    void silent(std::size_t card, uint64_t micros) {
        cli::StateChange change;
        change.card = card;
        change.health = cli::CardHealth::kSilent;
        change.before = cli::CardHealth::kReading;
        change.sinceMicros = base + micros;
        change.atMicros = base + micros;
        model.stateChanged(change);
    }

    // Each card's columns as the page gets them: [sample, gap, seconds, ...].
    cli::JsonValue update() {
        model.tick();
        PageCursor cursor;
        return cli::parseJson(model.update(cursor));
    }
};

const cli::JsonArray& columnsOf(const cli::JsonValue& update, std::size_t card) {
    return *update.object()->at("cards").array()->at(card).object()->at("cols").array();
}

double field(const cli::JsonValue& column, std::size_t at) {
    return std::get<double>(column.array()->at(at).value);
}

// The column holding a card's sample, or null.
const cli::JsonValue* columnOf(const cli::JsonArray& columns, double sample) {
    for (const cli::JsonValue& column : columns) {
        if (field(column, 0) == sample) {
            return &column;
        }
    }
    return nullptr;
}

TEST(PanelModel, EveryCardOnTheRunsClockAndASilenceIsAGap) {
    Fixture run;
    // Card A sends throughout 3 s; card B the first second, nothing for a
    // second (it goes silent), then the last second; both send the same
    // values for the same time, B joining 2 ms later in each block.
    for (uint64_t t = kBlockMicros; t <= 3'000'000; t += kBlockMicros) {
        run.block(0, t);
        if (t <= 1'000'000 || t > 2'000'000) {
            run.block(1, t + 2000);
        }
        if (t == 1'500'000) {
            run.silent(1, 1'000'000);
        }
    }
    const cli::JsonValue update = run.update();
    const cli::JsonArray& a = columnsOf(update, 0);
    const cli::JsonArray& b = columnsOf(update, 1);
    ASSERT_EQ(a.size(), 3000u);
    ASSERT_EQ(b.size(), 2000u);
    const double base = field(a.front(), 2) - 0.001;  // A's first sample ends at 1 ms
    // A sample's time is when the run took it, not its number over the
    // rate: B's sample 999 (the end of its first second) and A's agree,
    // and B's sample 1000 came a second after A's.
    const struct {
        double sample;
        double aSeconds;
        double bSeconds;
        bool bGap;
    } cases[] = {
        {0, 0.001, 0.003, false},
        {999, 1.000, 1.002, false},
        {1000, 1.001, 2.003, true},  // B's first after its silence
        {1999, 2.000, 3.002, false},
    };
    for (const auto& each : cases) {
        const cli::JsonValue* inA = columnOf(a, each.sample);
        const cli::JsonValue* inB = columnOf(b, each.sample);
        ASSERT_TRUE(inA && inB) << each.sample;
        EXPECT_NEAR(field(*inA, 2) - base, each.aSeconds, 1e-5) << each.sample;
        EXPECT_NEAR(field(*inB, 2) - base, each.bSeconds, 1e-5) << each.sample;
        EXPECT_EQ(field(*inB, 1) == 1, each.bGap) << each.sample;
        EXPECT_EQ(field(*inA, 1), 0) << each.sample;
    }
    // Both end at the run's newest block, which every live plot ends at.
    const double runSeconds = std::get<double>(update.object()->at("runSeconds").value);
    EXPECT_NEAR(field(a.back(), 2), runSeconds - 0.002, 1e-5);
    EXPECT_NEAR(field(b.back(), 2), runSeconds, 1e-5);
}

TEST(PanelModel, ABlockLateBeyondItsValuesTimeBreaksTheLineWithoutASilence) {
    Fixture run;
    run.block(0, kBlockMicros);
    run.block(0, 2 * kBlockMicros);
    run.block(0, 2 * kBlockMicros + 600'000);  // 0.6 s late: no state change yet
    run.block(0, 3 * kBlockMicros + 600'000);
    const cli::JsonValue update = run.update();
    const cli::JsonArray& a = columnsOf(update, 0);
    ASSERT_EQ(a.size(), 40u);
    // The late block spans its own 10 ms before it returned, after a gap.
    EXPECT_EQ(field(a[20], 1), 1);
    EXPECT_NEAR(field(a[20], 2) - field(a[19], 2), 0.591, 1e-5);
    EXPECT_EQ(field(a[30], 1), 0);
    EXPECT_NEAR(field(a[30], 2) - field(a[29], 2), 0.001, 1e-5);
}

TEST(PanelModel, MarkersReachEveryPageOnceOnTheRunsClock) {
    Fixture run;
    run.block(0, kBlockMicros);
    run.model.marker({run.base + 5000, "valve open", "page"});
    PageCursor cursor;
    run.model.tick();
    const cli::JsonValue first = cli::parseJson(run.model.update(cursor));
    const cli::JsonArray& markers = *first.object()->at("markers").array();
    ASSERT_EQ(markers.size(), 1u);
    const cli::JsonObject& marker = *markers[0].object();
    EXPECT_EQ(std::get<std::string>(marker.at("text").value), "valve open");
    EXPECT_EQ(std::get<std::string>(marker.at("source").value), "page");
    const cli::JsonArray& columns = columnsOf(first, 0);
    // 4 ms before the block's end, which is its last sample's time.
    EXPECT_NEAR(std::get<double>(marker.at("t").value), field(columns.back(), 2) - 0.005, 1e-5);
    const cli::JsonValue second = cli::parseJson(run.model.update(cursor));
    EXPECT_TRUE(second.object()->at("markers").array()->empty());
}

TEST(PanelModel, NewSettingsWhileBlocksComeLoseNoColumn) {
    Fixture run;
    std::thread blocks([&run] {
        for (uint64_t t = kBlockMicros; t <= 2'000'000; t += kBlockMicros) {
            run.block(0, t);
        }
    });
    for (unsigned n = 0; n < 20; ++n) {
        ScopeSettings settings = run.model.settings();
        settings.windowSeconds = n % 2 == 0 ? 2 : 5;
        run.model.configure(settings);
    }
    blocks.join();
    // The last settings (a 5 s window) hold every sample the card sent,
    // those that came while the scope was built too: each once, in order.
    const cli::JsonValue update = run.update();
    const cli::JsonArray& a = columnsOf(update, 0);
    ASSERT_EQ(a.size(), 2000u);
    for (std::size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(field(a[c], 0), static_cast<double>(c));
    }
}

}  // namespace
}  // namespace vorlan::panel
