// Runs scenarios one after another and prints one line for each, then the
// closing line "N passed, M failed".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The checks of one scenario. A failed check does not stop the scenario, so
// that its line can say how many checks failed; the first one is named.
class Scenario {
  public:
    void Expect(bool ok, std::string_view what);

    template <typename Actual, typename Wanted>
    void ExpectEq(const Actual& actual, const Wanted& wanted, std::string_view what) {
        if (!(actual == wanted)) {
            std::ostringstream text;
            text << what << ": got " << actual << ", want " << wanted;
            Fail(text.str());
        }
    }

    // Element by element; names the first position that differs.
    void ExpectValues(std::span<const std::int32_t> actual, std::span<const std::int32_t> wanted,
                      std::string_view what);

    // A measured figure or a detail, printed on the scenario's line.
    void Note(std::string text);

    void Fail(std::string reason);
    [[nodiscard]] bool Passed() const { return failures_.empty(); }
    [[nodiscard]] std::string Summary() const;

  private:
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
};

class Suite {
  public:
    // Called before every scenario: the state each one starts from, whatever
    // ran before it. A scenario that needs more sets that up itself.
    void SetSetUp(std::function<void()> setUp) { setUp_ = std::move(setUp); }

    // Called after a scenario that failed, to bring the cards and the library
    // back to a known state for the next one.
    void SetRecovery(std::function<void()> recover) { recover_ = std::move(recover); }

    void Run(std::string_view name, const std::function<void(Scenario&)>& body);

    // Prints the closing line; returns the process exit code.
    [[nodiscard]] int Finish() const;

  private:
    int passed_ = 0;
    int failed_ = 0;
    std::function<void()> setUp_;
    std::function<void()> recover_;
};

}  // namespace e2e
