// The card list of FindZunDevice where wchar_t is 16 bits (Windows): hidapi
// hands over UTF-16 strings and wcstombs converts them to the code page of
// the current locale.
#include <clocale>
#include <ostream>
#include <string>

#include "sim_fixture.hpp"
#include "vorlan.h"

static_assert(sizeof(wchar_t) == 2, "wide_card_list_test.cpp is for 16-bit wchar_t");

namespace vorlan::test {
namespace {

struct WideCase {
    const char* name;
    const char* locale;
    std::wstring manufacturer;
    std::string listed;  // the manufacturer field as it appears in the list
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WideCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const WideCase kWideCases[] = {
    {"LatinLetterInCodePage1252", ".1252", L"Caf\u00e9", "Caf\xe9"},
    // U+20AC is 0x80 in code page 1252, not its low byte 0xAC.
    {"EuroSignInCodePage1252", ".1252", L"\u20ac", "\x80"},
    // The cut counts converted bytes, not wchar_t (300 bytes of UTF-16 here).
    {"LongStringCutAtHundredBytes", ".1252", std::wstring(150, L'\u00e9'),
     std::string(100, '\xe9')},
    // A double-byte character that would end at byte 101 is left out whole.
    {"DoubleByteCharacterNotSplitAtTheCut", ".932", L"a" + std::wstring(60, L'\u3042'),
     "a" + Repeat("\x82\xa0", 49)},
    {"OutsideTheCLocaleGivesAnEmptyField", "C", L"\u20ac", ""},
    // U+1F600 as a surrogate pair, which no single-byte code page holds.
    {"SurrogatePairOutsideTheCodePageGivesAnEmptyField", ".1252", L"\U0001F600", ""},
};

class WideCardListTest : public SimTest, public ::testing::WithParamInterface<WideCase> {
  protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        SimTest::TearDown();
    }
};

TEST_P(WideCardListTest, ListsTheManufacturerInTheCurrentCodePage) {
    const WideCase& c = GetParam();
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << c.locale;
    sim::AddCard(c.manufacturer, L"P");

    std::string list(VORLAN_CARD_LIST_SIZE, '\xAA');
    EXPECT_EQ(FindZunDevice(reinterpret_cast<uint8_t*>(list.data())), 1);
    const std::string entry = c.listed + ",P\r";
    EXPECT_EQ(list.substr(0, entry.size()), entry);
    EXPECT_EQ(list[entry.size()], '\xAA') << "bytes behind the list were written";
}

INSTANTIATE_TEST_SUITE_P(Cases, WideCardListTest, ::testing::ValuesIn(kWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlan::test
