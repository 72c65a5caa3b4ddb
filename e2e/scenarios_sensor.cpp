// ZunSencer on every sensor kind, and on reports it must not decode. Starts
// and leaves with slot 0 open on card A.
#include <array>
#include <optional>

#include "card_reports.hpp"
#include "library_calls.hpp"
#include "scenarios.hpp"
#include "timing_limits.hpp"

namespace e2e {
namespace {

using Readings = std::array<std::optional<std::int32_t>, 4>;
using Name = std::vector<std::uint8_t>;

const Name kOnOff{'F', '_', ' '};
const Name kDs18b20{'1', '8', 'B', '2', '0', '_', 'C'};
const Name kDht11{'D', 'H', 'T', '1', '1', '_', 'C', '_', 'R', 'H'};
// A byte vector keeps the zero in the middle, where a C string would end, so the 'B' behind it is
// compared too.
const Name kRaw{'Z', '_', 'd', 0, 'B'};

struct SensorCase {
    const char* label;
    vcard::Report report;
    Name name;          // bytes written at the start of the name; empty: none
    // An empty element differs from 0: the high-pairs case lists 0 last and so demands a written
    // zero, while {100} demands that elements 1 to 3 stay untouched.
    Readings readings;  // elements written; empty ones stay untouched
};

// Bytes 6..13 of the frame as four (high, low) pairs.
vcard::Report Sensor(std::uint8_t kind, std::uint8_t result, std::array<std::uint8_t, 8> data,
                     std::uint8_t lead = 0x02) {
    return vcard::Build(
        vcard::SensorFrame{.lead = lead, .result = result, .sensorKind = kind, .data = data});
}

std::vector<SensorCase> SensorCases() {
    // Same data as the good DS18B20 case, so a decoder that ignored the check would write 100 and
    // fail here.
    vcard::Report badCrc = Sensor(2, 0x9E, {0, 0, 0, 16, 0, 0, 0, 0});
    // Flipped after Build, so the CRC no longer matches the report.
    badCrc[15] ^= 0x40;
    vcard::AcquisitionFrame acquisition{.kind = 20, .result = 0x07};
    acquisition.payload[0] = 0xB4;  // byte 4 of the report
    // A pair counts high * 255 + low. DS18B20 takes the second pair times 100 / 16, cut to an
    // integer: 1,0 gives 25500 / 16 = 1593. DHT11 and kind 255 swap the first two pairs: values[0]
    // comes from the second, values[1] from the first. For DHT11 a low byte of 255 carries: 2,255
    // is 765, and 765 / 255 * 100 = 300. On/off reads bits 0 and 1 of the second pair's low byte;
    // the 9s around 255 would give 1, 0 if read instead.
    return {
        {"on/off bits 01", Sensor(1, 0x10, {0, 0, 0, 2, 0, 0, 0, 0}), kOnOff, {0, 1}},
        {"on/off byte 255", Sensor(1, 0xFF, {9, 9, 9, 255, 9, 9, 9, 9}), kOnOff, {1, 1}},
        {"DS18B20 pair 0,16", Sensor(2, 0x21, {0, 0, 0, 16, 0, 0, 0, 0}), kDs18b20, {100}},
        {"DS18B20 pair 1,0", Sensor(2, 0x22, {0, 0, 1, 0, 0, 0, 0, 0}), kDs18b20, {1593}},
        {"DS18B20 pair 255,255", Sensor(2, 0x23, {0, 0, 255, 255, 0, 0, 0, 0}), kDs18b20, {408000}},
        {"DHT11 2,254 and 40,7", Sensor(3, 0x31, {40, 7, 2, 254, 0, 0, 0, 0}), kDht11, {200, 4000}},
        {"DHT11 2,255 and 99,255",
         Sensor(3, 0x32, {99, 255, 2, 255, 0, 0, 0, 0}),
         kDht11,
         {300, 10000}},
        {"kind 4 pair 29", Sensor(4, 0x41, {0, 0, 0, 29, 0, 0, 0, 0}), kRaw, {4000}},
        {"kind 4 pair 30", Sensor(4, 0x42, {0, 0, 0, 30, 0, 0, 0, 0}), kRaw, {4100}},
        {"kind 4 pair 1,0", Sensor(4, 0x43, {0, 0, 1, 0, 0, 0, 0, 0}), kRaw, {4800}},
        {"kind 255 pairs 1 2 3 4",
         Sensor(255, 0x51, {0, 1, 0, 2, 0, 3, 0, 4}),
         kRaw,
         {200, 100, 300, 400}},
        {"kind 255 high pairs",
         Sensor(255, 0x52, {1, 0, 2, 3, 255, 255, 0, 0}),
         kRaw,
         {51300, 25500, 6528000, 0}},
        {"DS18B20 behind a lead byte 0",
         Sensor(2, 0x24, {0, 0, 0, 16, 0, 0, 0, 0}, 0x00),
         kDs18b20,
         {100}},
        {"unlisted sensor kind 7", Sensor(7, 0x71, {1, 2, 3, 4, 5, 6, 7, 8}), {}, {}},
        {"unlisted sensor kind 0", Sensor(0, 0x01, {1, 2, 3, 4, 5, 6, 7, 8}), {}, {}},
        {"bad CRC", badCrc, {}, {}},
        {"acquisition frame", vcard::Build(acquisition), {}, {}},
        {"marker report", vcard::MarkerReport(0x02, 0), {}, {}},
    };
}

void ReadSensor(Scenario& s, Rig& rig, const SensorCase& c) {
    SendNow(rig.cardA, {c.report});
    const SensorCall call = CallZunSencer();
    // Byte 4 is expected back even from reports that are not decoded: the acquisition frame must
    // return its payload byte 0xB4, not its result 0x07.
    s.ExpectEq(call.result, int{c.report[4]}, "result");
    // Runs over the whole buffer, so a terminating zero written behind the name fails as well.
    for (std::size_t i = 0; i < call.name.size(); ++i) {
        const int wanted = i < c.name.size() ? c.name[i] : kUntouchedByte;
        std::string what = "name byte ";
        what += std::to_string(i);
        s.ExpectEq(int{call.name[i]}, wanted, what);
    }
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
        std::string what = "values[";
        what += std::to_string(i);
        what += ']';
        s.ExpectEq(call.values[i], c.readings[i].value_or(kUntouched), what);
    }
    ExpectPrompt(s, call.ms, "ZunSencer");
}

}  // namespace

void RunSensorScenarios(Suite& suite, Rig& rig) {
    for (const SensorCase& c : SensorCases()) {
        suite.Run(std::string("ZunSencer ") + c.label, [&](Scenario& s) { ReadSensor(s, rig, c); });
    }
}

}  // namespace e2e
