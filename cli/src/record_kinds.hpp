// The record kinds as the tool needs them.
#ifndef VORLAN_CLI_RECORD_KINDS_HPP
#define VORLAN_CLI_RECORD_KINDS_HPP

#include <cstdint>

namespace vorlan::cli {

// Values one report of a record kind carries; 0 for a kind without values
// or one the library does not know.
constexpr unsigned valuesPerReport(int32_t kind) {
    switch (kind) {
        case 20:
        case 21:
            return 48;
        case 36:
        case 37:
            return 32;
        case 24:
        case 35:
            return 16;
        case 34:
            return 24;
        case 38:
        case 75:
            return 12;
        case 25:
            return 8;
        default:
            return 0;
    }
}

}  // namespace vorlan::cli

#endif
