// What the tool makes of the library's outputs: the card list and the
// sensor readings.
#include <gtest/gtest.h>

#include <cstring>

#include "card_list.hpp"
#include "sensor_format.hpp"

namespace vorlan::cli {
namespace {

std::vector<uint8_t> listBuffer(const std::string& entries) {
    std::vector<uint8_t> buffer(3200, 0);
    std::memcpy(buffer.data(), entries.data(), entries.size());
    return buffer;
}

TEST(CardList, SplitsEntriesAtTheFirstComma) {
    const auto buffer = listBuffer("Vorlan,Card 1\rMaker, Inc.,Card, two\r,\rjunk behind");
    const std::vector<CardName> cards = parseCardList(buffer, 3);
    ASSERT_EQ(cards.size(), 3U);
    EXPECT_EQ(cards[0].manufacturer, "Vorlan");
    EXPECT_EQ(cards[0].product, "Card 1");
    EXPECT_EQ(cards[1].manufacturer, "Maker");
    EXPECT_EQ(cards[1].product, " Inc.,Card, two");
    EXPECT_EQ(cards[2].manufacturer, "");
    EXPECT_EQ(cards[2].product, "");
}

TEST(CardList, ShortOrUnterminatedListStaysInsideTheBuffer) {
    const std::string full(8, 'x');
    const std::vector<uint8_t> unterminated(full.begin(), full.end());
    const std::vector<CardName> cards = parseCardList(unterminated, 2);
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0].manufacturer, "");
    EXPECT_TRUE(parseCardList(listBuffer(""), 0).empty());
    EXPECT_TRUE(parseCardList(listBuffer(""), -1).empty());
}

SensorName nameOf(std::string_view text) {
    SensorName name{};
    std::memcpy(name.data(), text.data(), text.size());
    return name;
}

TEST(SensorFormat, EachSensorInUnitsAndRaw) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view name;
        SensorValues values;
        const char* text;
        const char* raw;
    };
    const Case cases[] = {
        {"18B20_C"sv, {2150, 7, 7, 7}, "DS18B20: 21.50 °C (raw 2150)", "2150"},
        {"18B20_C"sv, {-1005, 0, 0, 0}, "DS18B20: -10.05 °C (raw -1005)", "-1005"},
        {"18B20_C"sv, {-5, 0, 0, 0}, "DS18B20: -0.05 °C (raw -5)", "-5"},
        {"DHT11_C_RH"sv,
         {2100, 4000, 0, 0},
         "DHT11: 21.00 °C, 40.00 %RH (raw 2100 4000)",
         "2100 4000"},
        {"F_ "sv, {1, 0, 0, 0}, "on/off input: bit 0 = 1, bit 1 = 0", "1 0"},
        {"Z_d\0B"sv,
         {100, 250, 0, -1},
         "Z_d\\0B: values[0]..[3] = 1.00 2.50 0.00 -0.01 (raw 100 250 0 -1; one reading fills "
         "only values[0])",
         "100 250 0 -1"},
        {"F_ X"sv,
         {1, 2, 3, 4},
         "unknown sensor \"F_ X\": values[0]..[3] (raw 1 2 3 4)",
         "1 2 3 4"},
        {"A\x01"sv,
         {0, 0, 0, 0},
         R"(unknown sensor "A\x01": values[0]..[3] (raw 0 0 0 0))",
         "0 0 0 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSensor(nameOf(c.name), c.values, false), c.text);
        EXPECT_EQ(formatSensor(nameOf(c.name), c.values, true), c.raw);
    }
}

}  // namespace
}  // namespace vorlan::cli
