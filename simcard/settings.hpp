// The simulated card library's settings, read from the environment once at
// load. Each parser takes the variable's text (null when it is not set) and
// says what it takes, with a line for stderr when the text is not taken as
// it stands, so that a typing error does not pass for a run with the
// default.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan::simcard {

inline constexpr std::size_t kDefaultCards = 1;
inline constexpr std::size_t kMostCards = 16;

struct CardsSetting {
    std::size_t cards = kDefaultCards;
    std::string complaint;  // empty when the text was taken as it stands
};

// VORLAN_SIMULATED_CARDS: 0 to 16, default 1. A larger number, however many
// digits it has, is taken as 16; anything else gives the default.
CardsSetting ParseCards(const char* text);

enum class Clock { real, virtualClock };

struct ClockSetting {
    Clock clock = Clock::real;
    std::string complaint;
};

// VORLAN_SIMULATED_CLOCK: "real" (the default) or "virtual".
ClockSetting ParseClock(const char* text);

// `text` as it may be shown on a terminal: printable ASCII as it stands,
// a backslash doubled, every other byte as \xNN. Whatever a variable holds,
// the library's message cannot move the cursor or change the terminal.
std::string Escaped(std::string_view text);

}  // namespace vorlan::simcard
