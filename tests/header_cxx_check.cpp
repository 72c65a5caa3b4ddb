// The public header in a C++ program that turns every old-style cast into
// an error (-Wold-style-cast -Werror): none of its macros may expand to one.
// Nothing here runs: compiling it is the test.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlan.h"

namespace {

static_assert(VORLAN_FILL_LIMIT(31) == 4 && VORLAN_FILL_LIMIT(81952) == VORLAN_FILL_LIMIT_MAX);
static_assert(VORLAN_DATA_VALUES_SIZE(VORLAN_FILL_LIMIT_MAX) == VORLAN_DATA_VALUES_MAX);
static_assert(VORLAN_VALUE_UNWRITTEN == INT32_MIN);
// The numbers the header's prose documents; tests compare with the names.
static_assert(VORLAN_READ_TIMEOUT_MS == 1000 && VORLAN_SEARCH_PAUSE_MS == 2000);
static_assert(VORLAN_KIND38_FILL_LIMIT == 32 && VORLAN_DATA_VALUES_SIZE(0) == 79);
static_assert(VORLAN_FILL_LIMIT_KIND == 38);
static_assert(VorlanKindHas32BitValues(24) == 1 && VorlanKindHas32BitValues(25) == 1 &&
              VorlanKindHas32BitValues(75) == 1 && VorlanKindHas32BitValues(34) == 0 &&
              VorlanKindHas32BitValues(VORLAN_VALUE_UNWRITTEN) == 0);

// The functions agree with the macros and are constant expressions.
constexpr std::array kCounts = {0u, 31u, 32u, 33u, 81919u, 81951u, 1u << 21, (1u << 21) + 64, ~0u};
static_assert([] {
    for (const uint32_t count : kCounts) {
        if (VorlanFillLimit(count) != VORLAN_FILL_LIMIT(count) ||
            VorlanDataValuesSize(count) != VORLAN_DATA_VALUES_SIZE(count)) {
            return false;
        }
    }
    return true;
}());

// The version text names the three version numbers.
constexpr bool VersionTextMatchesNumbers(std::string_view text) {
    const std::array<unsigned, 3> numbers = {VORLAN_VERSION_MAJOR, VORLAN_VERSION_MINOR,
                                             VORLAN_VERSION_PATCH};
    std::size_t at = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        if (part > 0 && (at >= text.size() || text[at++] != '.')) {
            return false;
        }
        unsigned value = 0;
        const std::size_t start = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
        }
        if (at == start || value != numbers[part]) {
            return false;
        }
    }
    return at == text.size();
}
static_assert(VersionTextMatchesNumbers(VORLAN_VERSION_STRING));

}  // namespace
