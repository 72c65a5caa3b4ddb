// The library's fixed waits and how far a measurement may stray from them on
// an emulated machine, where enumeration and wake-ups are slow.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "suite.hpp"
#include "vorlan.h"

namespace e2e {

inline constexpr double kRediscoveryPauseMs = VORLAN_SEARCH_PAUSE_MS;
inline constexpr double kReadTimeoutMs = VORLAN_READ_TIMEOUT_MS;
// A sleep or a poll time-out never ends early; it may end late by this much.
inline constexpr double kPauseLatenessMs = 1500;
inline constexpr double kTimeoutLatenessMs = 600;
// A call that should neither pause nor wait for a report returns within this.
inline constexpr double kPromptMs = 800;

inline std::string Millis(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

inline void ExpectPause(Scenario& s, double ms, std::string_view what) {
    s.Expect(ms >= kRediscoveryPauseMs && ms < kRediscoveryPauseMs + kPauseLatenessMs,
             std::string(what) + " took " + Millis(ms) + ", want the " +
                 Millis(kRediscoveryPauseMs) + " pause");
}

inline void ExpectReadTimeout(Scenario& s, double ms, std::string_view what) {
    s.Expect(ms >= kReadTimeoutMs && ms < kReadTimeoutMs + kTimeoutLatenessMs,
             std::string(what) + " took " + Millis(ms) + ", want the " + Millis(kReadTimeoutMs) +
                 " time-out");
}

inline void ExpectPrompt(Scenario& s, double ms, std::string_view what) {
    s.Expect(ms < kPromptMs, std::string(what) + " took " + Millis(ms) + ", want no wait");
}

}  // namespace e2e
