// The vorlan tool's record command on two vorlan-vcard cards, each sending
// 2500 numbered kind-34 frames at 250 reports/s (ten seconds): with blocks
// of 32 positions (two frames of 24 values each), 1250 blocks a card take
// exactly those frames, so every frame each card sent must be in the output
// once, in order, in whole rows, and no position may be empty. Card A is
// unplugged first.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "card_frames.hpp"
#include "child_process.hpp"
#include "library_calls.hpp"
#include "record_layouts.hpp"
#include "scenarios.hpp"
#include "stopwatch.hpp"
#include "tool_output.hpp"

namespace e2e {
namespace {

constexpr std::uint8_t kKind = 34;
// Under qemu's software emulation the machine itself delivers about 800 to
// 1100 reports a second in all (the library alone on one card loses frames
// above that), so two cards at a real card's full 1000 reports/s would
// measure the emulator, not the tool; 250 a card keeps a margin.
constexpr int kFrames = 2500;
constexpr int kBlocks = 1250;  // two frames a block
constexpr double kRate = 250;
// The whole recording may take this long before the tool is stopped: the
// emulated machine may not keep the card's pace.
constexpr int kToolLimitMs = 60'000;
constexpr const char* kOutput = "/tmp/vorlan-e2e-record.csv";
// csv-wide: the block's 14 fields, then the positions.
constexpr std::size_t kSlotField = 1;
constexpr std::size_t kElapsedField = 2;
constexpr std::size_t kPositionsField = 13;
constexpr std::size_t kFirstValueField = 14;

struct CardRecord {
    std::vector<std::int32_t> values;
    std::size_t holes = 0;
    std::size_t blocks = 0;
};

struct Recording {
    std::map<int, CardRecord> cards;
    double seconds = 0;  // elapsed_s of the last block
    bool whole = true;   // every row has the header's cells and ends in a newline
};

Recording ReadRecording(const std::string& path) {
    Recording recording;
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    recording.whole = !text.empty() && text.back() == '\n';
    std::istringstream rows(text);
    std::string header;
    std::getline(rows, header);
    const std::size_t columns = Cells(header).size();
    for (std::string row; std::getline(rows, row);) {
        const std::vector<std::string> cells = Cells(row);
        if (cells.size() != columns || columns <= kFirstValueField) {
            recording.whole = false;
            continue;
        }
        CardRecord& card = recording.cards[std::stoi(cells[kSlotField])];
        ++card.blocks;
        recording.seconds = std::stod(cells[kElapsedField]);
        const std::size_t positions = std::stoul(cells[kPositionsField]);
        for (std::size_t i = 0; i < positions; ++i) {
            const std::string& cell = cells[kFirstValueField + i];
            if (cell.empty()) {
                ++card.holes;
            } else {
                card.values.push_back(std::stoi(cell));
            }
        }
    }
    return recording;
}

// Leading numbered frames 0, 1, 2, ... in values; the rest must be empty.
std::size_t FramesInSequence(const std::vector<std::int32_t>& values, std::size_t& leftOver) {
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
    leftOver = values.size() - frames * perFrame;
    return frames;
}

// A card that sends the recording's frames, named "vorlan vcard NAME N"
// with serial number SERIAL-N.
std::vector<std::string> CardArguments(const Rig& rig, const std::string& name,
                                       const std::string& serial, int n) {
    return {rig.vcardProgram,
            "--kind",
            "34",
            "--rate",
            std::to_string(static_cast<int>(kRate)),
            "--count",
            std::to_string(kFrames),
            "--name",
            "vorlan vcard " + name + " " + std::to_string(n),
            "--serial",
            serial + "-" + std::to_string(n)};
}

void ExpectTwoCardsFound(Scenario& s, const std::string& what) {
    CardList list;
    for (const Stopwatch watch; watch.Ms() < 5000 && list.result != 2;) {
        std::this_thread::sleep_for(20ms);
        list = CallFindZunDevice();
    }
    s.ExpectEq(list.result, 2, "FindZunDevice with the two cards " + what);
}

double CpuMicros(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Two cards, as in the recording, read the way the tool did before each
// card had a reader of its own: one thread calling GetZunData on each card
// in turn. Gives the CPU time a report of that thread, in µs.
double RoundRobinMicrosPerReport(Scenario& s, Rig& rig) {
    ChildProcess first(CardArguments(rig, "turns", "VC-E2E-TURN", 1));
    ChildProcess second(CardArguments(rig, "turns", "VC-E2E-TURN", 2));
    ExpectTwoCardsFound(s, "read in turn");
    s.ExpectEq(OpenZunDevice(0), 0, "OpenZunDevice of slot 0");
    s.ExpectEq(OpenZunDevice(1), 1, "OpenZunDevice of slot 1");
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &before);
    for (int block = 0; block < kBlocks; ++block) {
        CallGetZunData(0, 32);
        CallGetZunData(1, 32);
    }
    ::getrusage(RUSAGE_THREAD, &after);
    CloseZunDevice(0);
    CloseZunDevice(1);
    first.Terminate();
    second.Terminate();
    return (CpuMicros(after) - CpuMicros(before)) / (2.0 * kFrames);
}

void RecordTwoCards(Scenario& s, Rig& rig) {
    // The two cards of the command-line emulator alone.
    CloseZunDevice(0);
    rig.cardA.Unplug();
    ChildProcess first(CardArguments(rig, "record", "VC-E2E-REC", 1));
    ChildProcess second(CardArguments(rig, "record", "VC-E2E-REC", 2));
    ExpectTwoCardsFound(s, "recorded");

    std::filesystem::remove(kOutput);
    // The tool's CPU time and its readers', which it waits for.
    rusage childrenBefore{};
    ::getrusage(RUSAGE_CHILDREN, &childrenBefore);
    ChildProcess tool({ToolProgram(rig.vcardProgram), "-q", "record", "--slot", "0", "--slot", "1",
                       "--count", "32", "--blocks", std::to_string(kBlocks), "--format", "csv-wide",
                       "--output", kOutput});
    int status = tool.WaitExit(kToolLimitMs);
    rusage childrenAfter{};
    ::getrusage(RUSAGE_CHILDREN, &childrenAfter);
    if (status == -1) {
        s.Fail("vorlan record still ran after " + std::to_string(kToolLimitMs / 1000) +
               " s: frames went missing");
        status = tool.Terminate();
    }
    s.ExpectEq(status, 0, "exit code of vorlan record");
    first.Terminate();
    second.Terminate();

    const Recording recording = ReadRecording(kOutput);
    s.Expect(recording.whole, "a row of the output is not whole");
    // elapsed_s counts from the first block in hand, so the first block's
    // frames came before the clock started. A block's time is when its call
    // returned, which may be up to a report after or before its last
    // report's arrival: one report's time is the tolerance.
    const std::size_t blocks = recording.cards.empty() ? 1 : recording.cards.begin()->second.blocks;
    const double framesPerBlock =
        static_cast<double>(kFrames) / static_cast<double>(std::max<std::size_t>(blocks, 1));
    s.Expect(recording.seconds >= (kFrames - framesPerBlock - 1) / kRate - 0.001,
             "recorded " + std::to_string(recording.seconds) + " s, less than the cards sent");
    s.ExpectEq(recording.cards.size(), 2U, "cards in the output");
    std::string figures = std::to_string(recording.seconds).substr(0, 5) + " s;";
    for (const auto& [slot, card] : recording.cards) {
        std::size_t leftOver = 0;
        const std::size_t frames = FramesInSequence(card.values, leftOver);
        const std::string name = "slot " + std::to_string(slot);
        s.ExpectEq(leftOver, 0U, name + ": values not part of frames 0, 1, 2, ... in order");
        s.ExpectEq(card.holes, 0U, name + ": positions without a value");
        s.ExpectEq(frames, static_cast<std::size_t>(kFrames), name + ": frames in order");
        figures +=
            " " + name + " " + std::to_string(frames) + " frames in " +
            std::to_string(card.blocks) + " blocks (" +
            std::to_string(static_cast<int>(static_cast<double>(frames) / recording.seconds)) +
            "/s);";
    }
    const double toolMicros =
        (CpuMicros(childrenAfter) - CpuMicros(childrenBefore)) / (2.0 * kFrames);
    const double turnsMicros = RoundRobinMicrosPerReport(s, rig);
    char cost[160];
    std::snprintf(cost, sizeof cost,
                  " CPU a report: the tool with a reader a card %.1f us, one thread reading "
                  "the cards in turn %.1f us",
                  toolMicros, turnsMicros);
    s.Note(figures + cost);
    std::filesystem::remove(kOutput);
}

}  // namespace

void RunRecordCommandScenarios(Suite& suite, Rig& rig) {
    suite.Run("vorlan record: two cards, every frame once and in order",
              [&](Scenario& s) { RecordTwoCards(s, rig); });
}

}  // namespace e2e
