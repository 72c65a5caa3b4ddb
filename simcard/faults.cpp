/*
 * Turns a fault text into one set of time windows and report rates per card, and answers where a
 * moment lies among those windows. Parsing goes from entries to card number to fault, each step
 * taking characters off the front of a shared view, so what is left over tells whether an entry
 * was well formed. A bad entry becomes a complaint and leaves the plan as it was, while the others
 * still count. The window queries rely on the order and the gaps that adding a window restores.
 */
#include "faults.hpp"

#include <algorithm>
#include <optional>

namespace vorlan::simcard {

// Sorts the new window in, then rebuilds the list so that overlapping or touching windows become
// one. With [0, 1000) and [2000, 3000) held, adding [1000, 2000) leaves the single window [0,
// 3000).
void Windows::Add(Window window) {
    // An empty window, such as one of length 0, would otherwise count as ended in EndedBy and look
    // like one more unplugging.
    if (window.toMs <= window.fromMs) {
        return;
    }
    windows_.push_back(window);
    std::sort(windows_.begin(), windows_.end(),
              [](const Window& a, const Window& b) { return a.fromMs < b.fromMs; });
    std::vector<Window> merged;
    for (const Window& w : windows_) {
        // Sorting by start makes the last merged window the only one that can reach w. The <= also
        // joins windows that merely touch, which FirstOutside needs for its single pass.
        if (!merged.empty() && w.fromMs <= merged.back().toMs) {
            // The max matters when w lies wholly inside the earlier window: its end must not
            // shorten that one.
            merged.back().toMs = std::max(merged.back().toMs, w.toMs);
        } else {
            merged.push_back(w);
        }
    }
    windows_ = std::move(merged);
}

bool Windows::Holds(uint64_t ms) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [ms](const Window& w) { return w.Holds(ms); });
}

uint64_t Windows::FirstOutside(uint64_t ms) const {
    // Windows never touch, so one pass in order is enough.
    for (const Window& w : windows_) {
        if (w.Holds(ms)) {
            ms = w.toMs;
        }
    }
    return ms;
}

uint64_t Windows::NextStartAfter(uint64_t ms) const {
    for (const Window& w : windows_) {
        // The first match is the earliest, as the windows are sorted by start.
        if (w.fromMs > ms) {
            return w.fromMs;
        }
    }
    return kForever;
}

uint64_t Windows::NextEdgeAfter(uint64_t ms) const {
    for (const Window& w : windows_) {
        if (w.fromMs > ms) {
            return w.fromMs;
        }
        // Reached only when the window has begun by `ms`, so its end comes before any later
        // window's start. A window that lasts for good gives kForever here, the same answer as no
        // edge at all.
        if (w.toMs > ms) {
            return w.toMs;
        }
    }
    return kForever;
}

std::size_t Windows::EndedBy(uint64_t ms) const {
    // The end is exclusive, so a window counts as ended at the very millisecond where Holds turns
    // false. CardStreams::Update derives the plug-in number from this count.
    return static_cast<std::size_t>(std::count_if(windows_.begin(), windows_.end(),
                                                  [ms](const Window& w) { return w.toMs <= ms; }));
}

namespace {

// Reads the decimal digits at the front of `text` into a number of at most
// `maxDigits` digits.
std::optional<uint64_t> TakeDigits(std::string_view& text, std::size_t maxDigits) {
    std::size_t n = 0;
    uint64_t value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        // A number that is too long is refused whole, not cut, so no digits stay behind to be read
        // as something else. The limit also keeps `value` from overflowing; `text` is untouched on
        // failure.
        if (n == maxDigits) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(text[n] - '0');
        ++n;
    }
    if (n == 0) {
        return std::nullopt;
    }
    text.remove_prefix(n);
    return value;
}

// Decimal seconds ("2", "2.5", "0.001") at the front of `text`, in whole
// milliseconds, rounded. Read by hand: strtod would follow the host's
// locale, where 2.5 may be written 2,5.
std::optional<uint64_t> TakeSeconds(std::string_view& text) {
    constexpr std::size_t kMostWholeDigits = 9;  // about 31 years
    const std::optional<uint64_t> whole = TakeDigits(text, kMostWholeDigits);
    if (!whole) {
        return std::nullopt;
    }
    uint64_t ms = *whole * 1000;
    if (text.empty() || text.front() != '.') {
        return ms;
    }
    text.remove_prefix(1);
    const std::size_t before = text.size();
    constexpr std::size_t kMostFractionDigits = 9;
    const std::optional<uint64_t> fraction = TakeDigits(text, kMostFractionDigits);
    if (!fraction) {
        return std::nullopt;
    }
    // The fraction as nanoseconds, then rounded to milliseconds.
    uint64_t nanoseconds = *fraction;
    // The number of digits consumed gives the fraction its scale, which keeps leading zeros: "2.5"
    // has one digit, so 5 grows to 500,000,000 and the result is 2500 ms, while "2.05" gives 2050.
    for (std::size_t digits = before - text.size(); digits < kMostFractionDigits; ++digits) {
        nanoseconds *= 10;
    }
    // Adding half a millisecond rounds to the nearest; "0.9999" comes to 1000 and so carries into
    // the next second.
    return ms + (nanoseconds + 500'000) / 1'000'000;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The fault of one entry after "CARD:", added to `faults`; a text saying
// what is wrong when it does not parse.
std::optional<std::string> AddFault(std::string_view fault, CardFaults& faults) {
    struct Timed {
        std::string_view name;
        Windows CardFaults::*windows;
    };
    // Pointers to members let one lookup serve every timed fault; a new one needs its row here and
    // its name in the message below.
    static constexpr std::array<Timed, 4> kTimed{{{"silent", &CardFaults::silent},
                                                  {"unplug", &CardFaults::unplugged},
                                                  {"readfail", &CardFaults::readsFail},
                                                  {"writefail", &CardFaults::writesFail}}};
    struct Rated {
        std::string_view name;
        uint64_t CardFaults::*every;
    };
    static constexpr std::array<Rated, 2> kRated{
        {{"badcrc", &CardFaults::badCrcEvery}, {"unlisted", &CardFaults::unlistedEvery}}};

    const std::size_t nameEnd = fault.find_first_of("@=");
    const std::string_view name = fault.substr(0, nameEnd);
    if (nameEnd == std::string_view::npos) {
        return "no @T or =N after the fault's name";
    }
    std::string_view rest = fault.substr(nameEnd + 1);
    if (fault[nameEnd] == '@') {
        const auto timed = std::find_if(kTimed.begin(), kTimed.end(),
                                        [name](const Timed& t) { return t.name == name; });
        if (timed == kTimed.end()) {
            return "no fault \"" + Escaped(name) + "@\" (silent, unplug, readfail or writefail)";
        }
        const std::optional<uint64_t> from = TakeSeconds(rest);
        if (!from) {
            return std::string("no time in seconds after \"@\"");
        }
        // Without "+D" the end stays at kForever.
        Window window{*from, kForever};
        if (!rest.empty() && rest.front() == '+') {
            rest.remove_prefix(1);
            const std::optional<uint64_t> length = TakeSeconds(rest);
            if (!length) {
                return std::string("no length in seconds after \"+\"");
            }
            window.toMs = *from + *length;
        }
        // Checked before the window is added, so an entry with trailing text changes nothing.
        // Repeated timed entries for a card accumulate.
        if (!rest.empty()) {
            return "\"" + Escaped(rest) + "\" after the time";
        }
        (faults.*(timed->windows)).Add(window);
        return std::nullopt;
    }
    const auto rated = std::find_if(kRated.begin(), kRated.end(),
                                    [name](const Rated& r) { return r.name == name; });
    if (rated == kRated.end()) {
        return "no fault \"" + Escaped(name) + "=\" (badcrc or unlisted)";
    }
    constexpr std::size_t kMostRateDigits = 12;
    const std::optional<uint64_t> every = TakeDigits(rest, kMostRateDigits);
    // Zero is refused because CardFaults uses it for "no such fault".
    if (!every || *every == 0 || !rest.empty()) {
        return std::string("N of every Nth report is not a whole number from 1 up");
    }
    // Unlike windows, a repeated rate replaces the earlier one.
    faults.*(rated->every) = *every;
    return std::nullopt;
}

}  // namespace

FaultPlan ParseFaults(const char* text, std::size_t cards) {
    FaultPlan plan;
    if (text == nullptr) {
        return plan;
    }
    std::string_view all(text);
    while (!all.empty()) {
        const std::size_t end = all.find(';');
        const std::string_view entry = Trimmed(all.substr(0, end));
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        // Lets a trailing or doubled ";" pass without a complaint.
        if (entry.empty()) {
            continue;
        }
        std::string_view rest = entry;
        const std::optional<uint64_t> card = TakeDigits(rest, 2);
        std::optional<std::string> wrong;
        if (!card || rest.empty() || rest.front() != ':') {
            // A number of three or more digits also ends here, even "007", since TakeDigits
            // refuses it.
            wrong = "it does not start with a card number and \":\"";
        } else if (*card >= kMostCards) {
            wrong = "there is no card " + std::to_string(*card) + " (cards are 0 to 15)";
        } else if (*card >= cards) {
            wrong = "card " + std::to_string(*card) + " is not plugged in (" +
                    std::to_string(cards) + (cards == 1 ? " card)" : " cards)");
        } else {
            wrong = AddFault(rest.substr(1), plan.cards.at(static_cast<std::size_t>(*card)));
        }
        if (wrong) {
            plan.complaints.push_back("VORLAN_SIMULATED_FAULTS: ignoring \"" + Escaped(entry) +
                                      "\": " + *wrong);
        }
    }
    return plan;
}

}  // namespace vorlan::simcard
