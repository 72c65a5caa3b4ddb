/*
 * Splits a count of microseconds since 1970 into date and time fields by integer arithmetic and
 * prints them in one of two layouts. Both public functions go through civilOf, so they agree on
 * the date and second; the stamp cuts the microseconds off and does not round.
 */
#include "utc_text.hpp"

#include <cstdio>

namespace vorlan::cli {

namespace {

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
    unsigned hour;
    unsigned minute;
    unsigned second;
    unsigned micros;
};

// The days since 1970-01-01 as a date: the era-based conversion of the
// Gregorian calendar, exact for every day an int64 can count.
Civil civilOf(int64_t utcMicros) {
    constexpr int64_t kMicrosPerDay = 86'400'000'000;
    int64_t days = utcMicros / kMicrosPerDay;
    int64_t rest = utcMicros % kMicrosPerDay;
    // Division truncates toward zero, so a moment before 1970 leaves a negative rest and borrows a
    // day: -1 becomes day -1 with 86'399'999'999, which is 1969-12-31T23:59:59.999999.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year.
    const int64_t z = days + 719'468;
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t dayOfEra = z - era * 146'097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0: day 306 gives 10, hence month 1 and day 1, and January and
    // February then belong to the next year.
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto seconds = static_cast<unsigned>(rest / 1'000'000);
    return {year,
            month,
            day,
            seconds / 3600,
            seconds / 60 % 60,
            seconds % 60,
            static_cast<unsigned>(rest % 1'000'000)};
}

}  // namespace

std::string utcText(int64_t utcMicros) {
    const Civil c = civilOf(utcMicros);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%06uZ",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                  c.micros);
    return text;
}

std::string utcStamp(int64_t utcMicros) {
    const Civil c = civilOf(utcMicros);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

}  // namespace vorlan::cli
