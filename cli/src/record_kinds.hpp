// The record kinds as the tool sees them: how many values one report of a
// kind carries, whether its values are 32 bits wide, and whether its record
// sets the fill limit. One table for the whole tool (rows, rates, the
// panel); the library keeps its own, the layouts it decodes, and
// cli/tests/record_kinds_test.cpp decodes a frame of every kind with the
// library's code to check that the two agree. What a host also needs of
// it, the header names (VORLAN_FILL_LIMIT_KIND, VORLAN_KIND_HAS_32BIT_VALUES),
// and the asserts below hold the table to it.
#ifndef VORLAN_CLI_RECORD_KINDS_HPP
#define VORLAN_CLI_RECORD_KINDS_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vorlan.h"

namespace vorlan::cli {

struct RecordKind {
    int32_t kind;
    // The values one report (one frame) of the kind writes.
    unsigned valuesPerReport;
    // Any int32_t can be a value, VORLAN_VALUE_UNWRITTEN too; every other
    // kind's values fit in 24 bits.
    bool has32BitValues;
    // The record sets the call's fill limit to VORLAN_KIND38_FILL_LIMIT.
    bool setsFillLimit;
};

// Every kind the card defines, by number; a frame of any other kind is
// taken but writes no value.
inline constexpr std::array<RecordKind, 10> kRecordKinds = {{
    {20, 48, false, false},
    {21, 48, false, false},
    {24, 16, true, false},
    {25, 8, true, false},
    {34, 24, false, false},
    {35, 16, false, false},
    {36, 32, false, false},
    {37, 32, false, false},
    {38, 12, false, true},
    {75, 12, true, false},
}};

// The kind's row, or none for a kind the card does not define (and for
// VORLAN_VALUE_UNWRITTEN, a block's kind when it had no frame). A copy, not
// a pointer into the table: a pointer compared in a constant expression is
// not constant under the sanitizers.
constexpr std::optional<RecordKind> findRecordKind(int32_t kind) {
    for (const RecordKind& known : kRecordKinds) {
        if (known.kind == kind) {
            return known;
        }
    }
    return std::nullopt;
}

// Values one report of the kind carries; 0 for a kind the card does not
// define. The panel counts a block's reports by it.
constexpr unsigned valuesPerReport(int32_t kind) {
    const std::optional<RecordKind> known = findRecordKind(kind);
    return known ? known->valuesPerReport : 0;
}

constexpr bool has32BitValues(int32_t kind) {
    const std::optional<RecordKind> known = findRecordKind(kind);
    return known && known->has32BitValues;
}

constexpr bool setsFillLimit(int32_t kind) {
    const std::optional<RecordKind> known = findRecordKind(kind);
    return known && known->setsFillLimit;
}

// "24, 25 and 75": the kinds with 32-bit values, for the help and messages.
std::string kindsWith32BitValuesText();

// The header says the same as the table, for every number a kind may have.
static_assert([] {
    for (int32_t kind = -1; kind <= 256; ++kind) {
        if (has32BitValues(kind) != (VorlanKindHas32BitValues(kind) != 0) ||
            setsFillLimit(kind) != (kind == VORLAN_FILL_LIMIT_KIND)) {
            return false;
        }
    }
    return !setsFillLimit(VORLAN_VALUE_UNWRITTEN) && valuesPerReport(VORLAN_VALUE_UNWRITTEN) == 0;
}());
// No report writes more than the values array holds beyond the fill limit.
static_assert([] {
    for (const RecordKind& known : kRecordKinds) {
        if (known.valuesPerReport == 0 ||
            known.valuesPerReport > VorlanDataValuesSize(0) - VORLAN_KIND38_FILL_LIMIT + 1) {
            return false;
        }
    }
    return true;
}());

}  // namespace vorlan::cli

#endif
