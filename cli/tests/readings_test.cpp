// What the tool makes of the library's outputs: the card list and the
// sensor readings.
#include <gtest/gtest.h>

#include <clocale>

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

// "slot: manufacturer|product" for each slot, or "unsplit" for a list whose
// names cannot be given to slots; "?entry" where the comma is ambiguous.
std::string slotsOf(const std::string& entries, int32_t count) {
    const CardList list = parseCardList(listBuffer(entries), count);
    if (!list.splits) {
        return "unsplit";
    }
    std::string out;
    for (std::size_t i = 0; i < list.names.size(); ++i) {
        const CardName& name = list.names[i];
        out += (i == 0 ? "" : " ") + std::to_string(i) + ":" +
               (name.split ? name.manufacturer + "|" + name.product : "?" + name.entry);
    }
    return out;
}

TEST(CardList, NamesGoToTheirSlotsOrToNone) {
    const struct {
        std::string entries;
        int32_t count;
        std::string slots;
    } cases[] = {
        {"Vorlan,Card 1\rVorlan,Card 2\r", 2, "0:Vorlan|Card 1 1:Vorlan|Card 2"},
        {",\r,Card\r", 2, "0:| 1:|Card"},
        {"", 0, ""},
        // A comma inside a name: the slots are right, the split is not known.
        {"Maker, Inc.,Card\rVorlan,Card 2\r", 2, "0:?Maker, Inc.,Card 1:Vorlan|Card 2"},
        // A carriage return inside a name makes one entry more than the
        // library counted: no name may land in another card's slot.
        {"Vorlan,Card\r1\rVorlan,Card 2\r", 2, "unsplit"},
        {"Vorlan,Card\r1\r", 1, "unsplit"},
        {"Vorlan,Card 1\r", 2, "unsplit"},
        {"Vorlan Card 1\r", 1, "unsplit"},
        {"Vorlan,Card 1", 1, "unsplit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slotsOf(c.entries, c.count), c.slots) << escapeControls(c.entries);
    }
}

TEST(CardList, AFullBufferWithoutZeroStaysInside) {
    const std::string full(3200, 'x');
    const std::vector<uint8_t> buffer(full.begin(), full.end());
    const CardList list = parseCardList(buffer, 1);
    EXPECT_FALSE(list.splits);
    EXPECT_EQ(list.text.size(), 3200U);
    // No buffer at all (its data may be null) is no card.
    const CardList none = parseCardList({}, 0);
    EXPECT_TRUE(none.text.empty());
    EXPECT_TRUE(none.names.empty());
}

// Runs with LC_CTYPE set to a locale, and restores the one before.
class InLocale {
  public:
    explicit InLocale(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
        available_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
    [[nodiscard]] bool available() const { return available_; }

  private:
    std::string before_;
    bool available_ = false;
};

TEST(CardList, ControlCharactersAreEscapedAsTheLocaleReadsThem) {
    const InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.available());
    const std::pair<std::string, std::string> cases[] = {
        {"Vorlan", "Vorlan"},
        {"\x1b[2JGone", "\\x1b[2JGone"},
        {"a\rb\nc\td\x7f", R"(a\rb\nc\td\x7f)"},
        {"back\\slash", R"(back\\slash)"},
        {"K\xc3\xbchler", "K\xc3\xbchler"},  // UTF-8 text stays as it is
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},                       // a C1 control in UTF-8
        {"line\xe2\x80\xa8", "line\\u2028"},  // a control beyond Latin-1
        {"\x9b"
         "31m",
         "\\x9b31m"},  // no character in UTF-8
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(escapeControls(text), shown);
    }
}

// A Latin-1 locale (made by the end-to-end test with localedef) is tested
// there; the C locale knows ASCII only, so every other byte is escaped.
TEST(CardList, InTheCLocaleEveryByteBeyondAsciiIsEscaped) {
    const InLocale ascii("C");
    ASSERT_TRUE(ascii.available());
    EXPECT_EQ(escapeControls("K\xfchler \x9b"
                             "1m\x1b"),
              R"(K\xfchler \x9b1m\x1b)");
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
        {"18B20_C"sv, {2150, 7, 7, 7}, "18B20_C (DS18B20): 21.50 °C (raw 2150)", "2150"},
        {"18B20_C"sv, {-1005, 0, 0, 0}, "18B20_C (DS18B20): -10.05 °C (raw -1005)", "-1005"},
        {"18B20_C"sv, {-5, 0, 0, 0}, "18B20_C (DS18B20): -0.05 °C (raw -5)", "-5"},
        {"DHT11_C_RH"sv,
         {2100, 4000, 0, 0},
         "DHT11_C_RH (DHT11): 21.00 °C, 40.00 %RH (raw 2100 4000)",
         "2100 4000"},
        {"F_ "sv, {1, 0, 0, 0}, "F_ (on/off input): bit 0 = 1, bit 1 = 0", "1 0"},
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
