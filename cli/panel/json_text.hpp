// A few helpers that write JSON text: the panel's updates are small objects
// of numbers and short strings, written straight into a string.
#ifndef VORLAN_PANEL_JSON_TEXT_HPP
#define VORLAN_PANEL_JSON_TEXT_HPP

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorlan::panel {

inline void putJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out.append(escape);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

template <typename Integer>
void putJsonInteger(std::string& out, Integer value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// [a,b,c] of integers.
template <typename Integers>
void putJsonIntegers(std::string& out, const Integers& values) {
    out.push_back('[');
    bool first = true;
    for (const auto value : values) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        putJsonInteger(out, value);
    }
    out.push_back(']');
}

// A number with 7 significant digits, null for what JSON cannot hold;
// never in the locale's notation (a decimal comma is not JSON).
inline void putJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char digits[32];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 7);
    out.append(digits, result.ptr);
}

// A time in seconds to the microsecond, however long the run has lasted.
inline void putJsonSeconds(std::string& out, double seconds) {
    if (!std::isfinite(seconds)) {
        out.append("null");
        return;
    }
    char digits[40];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
    out.append(digits, result.ptr);
}

}  // namespace vorlan::panel

#endif
