// A time in microseconds as decimal seconds with a point, whatever the
// locale says ("12.345" with 3 decimals).
#ifndef VORLAN_CLI_SECONDS_TEXT_HPP
#define VORLAN_CLI_SECONDS_TEXT_HPP

#include <algorithm>
#include <cstdint>
#include <string>

namespace vorlan::cli {

inline std::string secondsText(uint64_t micros, unsigned decimals) {
    uint64_t unit = 1'000'000;
    for (unsigned i = 0; i < decimals && unit > 1; ++i) {
        unit /= 10;
    }
    const uint64_t rounded = (micros + unit / 2) / unit;
    uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    std::string fraction = std::to_string(rounded % scale);
    fraction.insert(0, decimals - std::min<std::size_t>(decimals, fraction.size()), '0');
    return std::to_string(rounded / scale) + (decimals > 0 ? "." + fraction : "");
}

}  // namespace vorlan::cli

#endif
