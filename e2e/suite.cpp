/*
 * Collects check results as text and turns them into one printed line per scenario. Checks that do
 * not hold end in Fail, and Run reads the stored failures through Passed and Summary to pick PASS
 * or FAIL and the counter to raise. Finish derives the exit code from those counters, so it
 * belongs after the last Run.
 */
#include "suite.hpp"

#include <cstdio>
#include <exception>

namespace e2e {

void Scenario::Expect(bool ok, std::string_view what) {
    if (!ok) {
        Fail(std::string(what));
    }
}

void Scenario::ExpectValues(std::span<const std::int32_t> actual,
                            std::span<const std::int32_t> wanted, std::string_view what) {
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // The size test comes first so that a shorter actual is reported as "nothing" instead of
        // being read past its end.
        if (i >= actual.size() || actual[i] != wanted[i]) {
            std::ostringstream text;
            text << what << "[" << i << "]: got "
                 << (i < actual.size() ? std::to_string(actual[i]) : "nothing") << ", want "
                 << wanted[i];
            Fail(text.str());
            return;
        }
    }
}

void Scenario::Note(std::string text) {
    notes_.push_back(std::move(text));
}

void Scenario::Fail(std::string reason) {
    failures_.push_back(std::move(reason));
}

std::string Scenario::Summary() const {
    std::string line;
    if (!failures_.empty()) {
        line = failures_.front();
        if (failures_.size() > 1) {
            line += " (and " + std::to_string(failures_.size() - 1) + " more)";
        }
    }
    for (const std::string& note : notes_) {
        line += (line.empty() ? "" : "; ") + note;
    }
    return line;
}

void Suite::Run(std::string_view name, const std::function<void(Scenario&)>& body) {
    Scenario scenario;
    // Set-up shares the try block: if it throws a std::exception, the body is skipped and the
    // scenario counts as failed.
    try {
        if (setUp_) {
            setUp_();
        }
        body(scenario);
    } catch (const std::exception& error) {
        scenario.Fail(std::string("stopped: ") + error.what());
    }
    const std::string summary = scenario.Summary();
    std::printf("%s %.*s%s%s\n", scenario.Passed() ? "PASS" : "FAIL", static_cast<int>(name.size()),
                name.data(), summary.empty() ? "" : ": ", summary.c_str());
    std::fflush(stdout);
    if (scenario.Passed()) {
        ++passed_;
        return;
    }
    ++failed_;
    if (recover_) {
        // The failure is already counted, so a std::exception here is only printed and later
        // scenarios still run.
        try {
            recover_();
        } catch (const std::exception& error) {
            std::printf("     (recovery failed: %s)\n", error.what());
        }
    }
}

int Suite::Finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    std::fflush(stdout);
    return failed_ == 0 ? 0 : 1;
}

}  // namespace e2e
