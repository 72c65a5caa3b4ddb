// A moment in UTC (microseconds since 1970) as text: ISO 8601 for the
// files' contents, and a compact stamp for file names. Pure arithmetic on
// the proleptic Gregorian calendar, the same on every system.
#ifndef VORLAN_CLI_UTC_TEXT_HPP
#define VORLAN_CLI_UTC_TEXT_HPP

#include <cstdint>
#include <string>

namespace vorlan::cli {

// "2027-01-02T20:44:02.123456Z".
std::string utcText(int64_t utcMicros);
// "20270102T204402Z": whole seconds, letters and digits only, sorting as
// the moments do (years 0 to 9999).
std::string utcStamp(int64_t utcMicros);

}  // namespace vorlan::cli

#endif
