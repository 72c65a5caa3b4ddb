// The public header in every C++ standard from C++98 on, as Visual Studio
// 2013, C++Builder and other old compilers take it: nothing here needs more
// than C++98, and from C++11 on the header's functions must be constant
// expressions. Compiling it is the test (check_header_standards.sh).
#include "vorlan.h"

// C++98 has no static_assert: an array of negative size stops the build.
#define HEADER_CHECK(name, condition) \
    typedef char name[(condition) ? 1 : -1] /* NOLINT(bugprone-macro-parentheses) */

HEADER_CHECK(fill_limit_is_constant, VORLAN_FILL_LIMIT(31) == 4u && VORLAN_FILL_LIMIT(64) == 64u);
HEADER_CHECK(values_size_is_constant,
             VORLAN_DATA_VALUES_SIZE(0xFFFFFFFFu) == VORLAN_DATA_VALUES_MAX);

// A host sizes its arrays with the macros.
int32_t g_valuesOfABlockOf960[VORLAN_DATA_VALUES_SIZE(960)];

#if __cplusplus >= 201103L
static_assert(VorlanFillLimit(31) == 4u && VorlanFillLimit(81952) == VORLAN_FILL_LIMIT_MAX &&
                  VorlanFillLimit(1u << 21) == 4u,
              "VorlanFillLimit is constexpr and agrees with VORLAN_FILL_LIMIT");
static_assert(VorlanDataValuesSize(0) == VORLAN_DATA_VALUES_SIZE(0) &&
                  VorlanDataValuesSize(0xFFFFFFFFu) == VORLAN_DATA_VALUES_MAX,
              "VorlanDataValuesSize is constexpr and agrees with VORLAN_DATA_VALUES_SIZE");
#endif

// In every standard the functions take a count with a side effect once.
uint32_t HeaderCheckValuesSize(uint32_t* count);
uint32_t HeaderCheckValuesSize(uint32_t* count) {
    const uint32_t limit = VorlanFillLimit((*count)++);
    return limit + VorlanDataValuesSize((*count)++);
}
