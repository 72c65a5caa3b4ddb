// VORLAN_DEBUG: what the library tells on stderr, one line per event, and
// that it tells nothing while the diagnostics are off.
#include <sstream>

#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace vorlan::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Both full-trace tests run the same sequence of events, once with the diagnostics on and once
// off, so silence in the second cannot come from events that did not happen.
class DiagnosticsTest : public SimTest {
  protected:
    // Runs calls that meet every event worth a line, and gives what
    // went to stderr.
    static std::string EveryEvent(bool traceOn) {
        // Set before the first library call, because the search lines are part of the expected
        // trace.
        g_traceOn = traceOn;
        const auto card = sim::AddCard();
        Bytes badCrc = AcquisitionFrame(34, 1);
        // One flipped bit in an otherwise good frame leaves the header intact, so the rejection
        // can only name the CRC.
        badCrc[62] ^= 1;
        sim::SendReport(card, badCrc);
        sim::SendReport(card, Bytes(64, 0x11));
        // This frame passes the checks, but its kind brings no values, so it gets a line of its
        // own instead of a rejection.
        sim::SendReport(card, AcquisitionFrame(22, 1));
        sim::SendReadError(card);
        std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
        std::array<int32_t, VORLAN_INFO_SIZE> info{};
        std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> words{};
        std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> bytes{};
        const std::array<uint8_t, VORLAN_PARAM_DATA_SIZE> param{};
        sim::ScriptWriteResults(card, {-1});

        ::testing::internal::CaptureStderr();
        // The only call here that reads, so it meets all the queued input: it goes on past both
        // rejected reports, the frame without values and the read error until no report comes in
        // time.
        GetZunData(0, values.data(), 0, info.data(), words.data(), bytes.data());
        // Takes the scripted -1 and so produces the line about the failed write.
        SetZunParam(0, 1, param.data());
        // With a single card present, slot 5 has nothing to open.
        OpenZunDevice(5);
        CloseZunDevice(0);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(DiagnosticsTest, OneLinePerEventWhenOn) {
    const std::string trace = EveryEvent(true);
    // Checks that each line is there, not the order in which they come.
    EXPECT_THAT(trace, AllOf(HasSubstr("vorlan: search: slot 0 is \"/dev/hidraw0\"\n"),
                             HasSubstr("vorlan: search: 1 card found\n"),
                             HasSubstr("vorlan: open slot 0: opened \"/dev/hidraw0\"\n"),
                             HasSubstr("vorlan: slot 0: 64-byte report rejected: CRC does not "
                                       "match\n"),
                             HasSubstr("vorlan: slot 0: 64-byte report rejected: no frame "
                                       "header\n"),
                             HasSubstr("vorlan: slot 0: frame of kind 22 carries no values\n"),
                             HasSubstr("vorlan: slot 0: read failed: "),
                             HasSubstr("vorlan: slot 0: no report within 1000 ms\n"),
                             HasSubstr("vorlan: slot 0: write of report ID 0 gave -1: "),
                             HasSubstr("vorlan: open slot 5: no card in the slot\n"),
                             HasSubstr("vorlan: close slot 0\n")));
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // A search from position 0 backwards can match only at the start, so this is a prefix
        // test. It catches a message that spreads over two lines or lacks the library's name.
        EXPECT_EQ(line.rfind("vorlan: ", 0), 0U) << line;
    }
}

TEST_F(DiagnosticsTest, SilentWhenOff) {
    EXPECT_THAT(EveryEvent(false), IsEmpty());
}

TEST_F(DiagnosticsTest, SensorReportsThatAreNoSensorFrameSayWhy) {
    g_traceOn = true;
    const auto card = sim::AddCard();
    Bytes badCrc = SensorFrame(2, 1, {0, 0, 0, 16});
    // Breaks the CRC but not the header.
    badCrc[14] ^= 1;
    sim::SendReport(card, badCrc);
    // A frame of the other family, which the sensor call turns down by its header. Both messages
    // speak of 16 bytes, the length of a sensor frame.
    sim::SendReport(card, AcquisitionFrame(20, 1));
    std::array<uint8_t, VORLAN_SENSOR_NAME_SIZE> name{};
    std::array<int32_t, VORLAN_SENSOR_VALUES_SIZE> readings{};
    ::testing::internal::CaptureStderr();
    ZunSencer(name.data(), readings.data());
    ZunSencer(name.data(), readings.data());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                AllOf(HasSubstr("vorlan: sensor: 16-byte report rejected: CRC does not match\n"),
                      HasSubstr("vorlan: sensor: 16-byte report rejected: no sensor frame "
                                "header\n")));
}

}  // namespace
}  // namespace vorlan::test
