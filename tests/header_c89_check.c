/* The public header in the oldest C a host program may be written in, C89,
   and in C99, where it adds the functions that evaluate their argument once.
   Built with -pedantic-errors; nothing here runs: compiling it is the test. */
#include "vorlan.h"

/* C89 has no static assertion: an array of negative size stops the build.
   (A type name cannot stand in parentheses.) */
#define HEADER_CHECK(name, condition) \
    typedef char name[(condition) ? 1 : -1] /* NOLINT(bugprone-macro-parentheses) */

HEADER_CHECK(fill_limit_is_constant, VORLAN_FILL_LIMIT(31) == 4u && VORLAN_FILL_LIMIT(64) == 64u);
HEADER_CHECK(values_size_is_constant,
             VORLAN_DATA_VALUES_SIZE(0) == 32u + 47u &&
                 VORLAN_DATA_VALUES_SIZE(0xFFFFFFFFu) == VORLAN_DATA_VALUES_MAX);
HEADER_CHECK(waits_are_constant, VORLAN_READ_TIMEOUT_MS < VORLAN_SEARCH_PAUSE_MS);
HEADER_CHECK(kinds_are_constant, VORLAN_KIND_HAS_32BIT_VALUES(75) &&
                                     !VORLAN_KIND_HAS_32BIT_VALUES(VORLAN_FILL_LIMIT_KIND));

/* A host sizes its arrays with the macros. */
int32_t g_valuesOfABlockOf960[VORLAN_DATA_VALUES_SIZE(960)];

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
uint32_t HeaderCheckValuesSize(uint32_t* count);
uint32_t HeaderCheckValuesSize(uint32_t* count) {
    /* A function: an argument with a side effect is evaluated once. */
    const uint32_t limit = VorlanFillLimit((*count)++);
    const uint32_t size = VorlanDataValuesSize((*count)++);
    return limit + size + (uint32_t)VorlanKindHas32BitValues((int32_t)(*count)++);
}
#endif
