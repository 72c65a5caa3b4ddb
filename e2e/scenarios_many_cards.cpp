// The vorlan tool's record command on four vorlan-vcard cards at 250
// reports/s for 20 s, while one of them is killed after 5 s and started
// again (the same serial number, a new hidraw node) 10 s later: the other
// three must lose no frame, and the fourth must go on under its own name
// after a gap row. Starts and leaves no card attached.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "card_frames.hpp"
#include "child_process.hpp"
#include "library_calls.hpp"
#include "record_layouts.hpp"
#include "scenarios.hpp"
#include "stopwatch.hpp"
#include "tool_output.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kKind = 34;
constexpr int kCards = 4;
constexpr const char* kRate = "250";
constexpr int kSeconds = 20;
constexpr auto kKillAfter = 5s;
constexpr auto kAwayFor = 10s;
constexpr int kToolLimitMs = 90'000;
constexpr const char* kOutput = "/tmp/vorlan-e2e-many.csv";
// csv-wide: the block's 14 fields, the positions, then card, gap_s, mark_0.
constexpr std::size_t kPositionsField = 13;
constexpr std::size_t kFirstValueField = 14;
constexpr std::size_t kCardFromEnd = 3;

std::string Serial(int card) {
    return "VC-E2E-MANY-" + std::to_string(card + 1);
}

std::unique_ptr<ChildProcess> StartCard(const std::string& program, int card) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        program, "--kind", "34", "--rate", kRate, "--name",
        "vorlan vcard many " + std::to_string(card + 1), "--serial", Serial(card)});
}

struct CardRows {
    // Runs of values between gap rows.
    std::vector<std::vector<std::int32_t>> runs{1};
    std::size_t holes = 0;
    std::size_t gaps = 0;
    // The card that goes: from its first block of failed reads (position 0
    // holds the library's failure mark over a frame's value) to its gap
    // row, its values are not the numbered frames any more.
    bool failing = false;
};

// Numbered frames 0, 1, 2, ... at the start of values; how many, and
// whether values holds nothing after them.
std::size_t FramesInSequence(const std::vector<std::int32_t>& values, bool& nothingElse) {
    const std::size_t perFrame = vcard::ValuesPerRecord(kKind);
    std::size_t frames = 0;
    for (; (frames + 1) * perFrame <= values.size(); ++frames) {
        const std::vector<std::int32_t> wanted =
            vcard::SequenceValues(kKind, static_cast<std::uint32_t>(frames));
        if (!std::equal(wanted.begin(), wanted.end(),
                        values.begin() + static_cast<std::ptrdiff_t>(frames * perFrame))) {
            break;
        }
    }
    nothingElse = values.size() == frames * perFrame;
    return frames;
}

void RecordWhileOneCardGoes(Scenario& s, Rig& rig) {
    // The four cards of the command-line emulator alone: the set-up's card
    // A would be a fifth, and a silent one.
    CloseZunDevice(0);
    rig.cardA.Unplug();
    std::vector<std::unique_ptr<ChildProcess>> cards;
    cards.reserve(kCards);
    for (int card = 0; card < kCards; ++card) {
        cards.push_back(StartCard(rig.vcardProgram, card));
    }
    CardList list;
    for (const Stopwatch watch; watch.Ms() < 5000 && list.result != kCards;) {
        std::this_thread::sleep_for(20ms);
        list = CallFindZunDevice();
    }
    s.ExpectEq(list.result, kCards, "FindZunDevice with the four cards");

    std::filesystem::remove(kOutput);
    ChildProcess tool({ToolProgram(rig.vcardProgram), "-q", "record", "--slot", "0", "--slot", "1",
                       "--slot", "2", "--slot", "3", "--duration", std::to_string(kSeconds),
                       "--format", "csv-wide", "--output", kOutput});
    std::this_thread::sleep_for(kKillAfter);
    cards[1]->Terminate();
    std::this_thread::sleep_for(kAwayFor);
    cards[1] = StartCard(rig.vcardProgram, 1);
    int status = tool.WaitExit(kToolLimitMs);
    if (status == -1) {
        s.Fail("vorlan record still ran after " + std::to_string(kToolLimitMs / 1000) + " s");
        status = tool.Terminate();
    }
    s.ExpectEq(status, 0, "exit code of vorlan record");
    for (auto& card : cards) {
        card->Terminate();
    }

    std::ifstream file(kOutput);
    std::string header;
    std::getline(file, header);
    const std::size_t columns = Cells(header).size();
    std::map<std::string, CardRows> rows;
    bool whole = true;
    for (std::string row; std::getline(file, row);) {
        const std::vector<std::string> cells = Cells(row);
        if (cells.size() != columns || columns <= kFirstValueField + kCardFromEnd) {
            whole = false;
            continue;
        }
        const std::string& name = cells[columns - kCardFromEnd];
        CardRows& card = rows[name];
        if (cells[0] == "0") {
            ++card.gaps;
            card.runs.emplace_back();
            card.failing = false;
            continue;
        }
        card.failing |= name == Serial(1) && cells[columns - 1] == "1";
        if (card.failing) {
            continue;
        }
        const std::size_t positions = std::stoul(cells[kPositionsField]);
        for (std::size_t i = 0; i < positions; ++i) {
            const std::string& cell = cells[kFirstValueField + i];
            if (cell.empty()) {
                ++card.holes;
            } else {
                card.runs.back().push_back(std::stoi(cell));
            }
        }
    }
    s.Expect(whole, "a row of the output is not whole");
    s.ExpectEq(rows.size(), static_cast<std::size_t>(kCards), "cards in the output");
    std::string figures;
    for (int card = 0; card < kCards; ++card) {
        const CardRows& got = rows[Serial(card)];
        std::string counts;
        for (const auto& run : got.runs) {
            bool nothingElse = false;
            const std::size_t frames = FramesInSequence(run, nothingElse);
            s.Expect(nothingElse,
                     Serial(card) + ": values not part of frames 0, 1, 2, ... in order");
            counts += (counts.empty() ? "" : " + ") + std::to_string(frames);
        }
        if (card == 1) {
            s.ExpectEq(got.gaps, 1U, Serial(card) + ": gap rows");
            s.Expect(got.runs.size() == 2 && !got.runs[1].empty(),
                     Serial(card) + ": no rows after it came back");
        } else {
            s.ExpectEq(got.gaps, 0U, Serial(card) + ": gap rows");
            s.ExpectEq(got.holes, 0U, Serial(card) + ": positions without a value");
        }
        figures += " " + Serial(card) + " " + counts + " frames;";
    }
    s.Note(figures);
    std::filesystem::remove(kOutput);
}

}  // namespace

void RunManyCardScenarios(Suite& suite, Rig& rig) {
    suite.Run("vorlan record: four cards, one killed and started again, the others lose nothing",
              [&](Scenario& s) { RecordWhileOneCardGoes(s, rig); });
}

}  // namespace e2e
