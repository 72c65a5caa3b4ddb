// vorlan sensor: the sensor attached to the first card.
#include <array>
#include <iostream>

#include "command.hpp"
#include "errors.hpp"
#include "result_messages.hpp"
#include "sensor_format.hpp"

namespace vorlan::cli {

namespace {

// The help text of --tries below repeats this number, so the two have to change together.
constexpr uint64_t kDefaultTries = 20;
constexpr uint64_t kMostTries = 1'000'000;

const std::array kSensorOptions = {
    Option{"tries", 't', "N", "reports to read at most until a sensor frame comes (20)"},
    Option{"raw", '\0', "", "print only the raw integers (readings x 100, or bits)"},
};

// Returns only after printing one sensor frame. The other outcomes leave as exceptions, which
// carry their exit code to main().
int runSensor(const CommandContext& context) {
    const ParsedArgs& args = context.args;
    if (!args.positionals().empty()) {
        throw UsageError("sensor takes no arguments; see 'vorlan sensor --help'", "sensor");
    }
    const uint64_t tries = args.number("tries", kDefaultTries, 1, kMostTries);
    // The card sends its sensor frames between the acquisition frames: each
    // call takes one report, and only a sensor frame writes a name.
    for (uint64_t attempt = 0; attempt < tries; ++attempt) {
        // Both arrays start zeroed for each attempt, so name[0] is nonzero only if this very call
        // wrote a name, and no value from an earlier report can show up in the output.
        SensorName name{};
        SensorValues values{};
        const int32_t result = context.library().zunSencer(name.data(), values.data());
        if (result < 0) {
            // A negative result ends the run at once, whatever number of tries is left.
            throw resultError(Call::kSensor, result, {});
        }
        // A result that is not negative with an empty name means the report was no sensor frame;
        // it has used up one try.
        if (name[0] != 0) {
            std::cout << formatSensor(name, values, args.has("raw")) << "\n";
            return kExitSuccess;
        }
    }
    // With the default this says "in 20 reports" and proposes --tries 200; with --tries 1 it says
    // "in 1 report" and proposes 10.
    throw CliError(kExitCardError,
                   "slot 0: no sensor frame arrived in " + std::to_string(tries) +
                       (tries == 1 ? " report" : " reports") +
                       "; check that a sensor is attached to the card, or try more with "
                       "--tries " +
                       std::to_string(tries * 10));
}

}  // namespace

// The doubled backslash in Z_d\\0B prints as a backslash and a zero; a single one would put a NUL
// byte into the text.
const Command kSensorCommand{
    "sensor",
    "read the sensor attached to the first card",
    "vorlan sensor [--tries N] [--raw]",
    "Reads the sensor attached to the card in slot 0 (ZunSencer) and prints the\n"
    "name the library gives it, the part, and the readings in their units with\n"
    "the raw integers the card sent:\n"
    "  18B20_C (DS18B20): 21.50 °C (raw 2150)\n"
    "  DHT11_C_RH (DHT11): 21.00 °C, 40.00 %RH (raw 2100 4000)\n"
    "  F_ (on/off input): bit 0 = 1, bit 1 = 0\n"
    "  Z_d\\0B: values[0]..[3] = 1.00 0.00 0.00 0.00 (raw 100 0 0 0; ...)\n"
    "Z_d\\0B shows all four values: its frame does not say whether it carried\n"
    "one reading or four. Each call reads one report, and only a sensor frame\n"
    "names the sensor, so the tool calls it up to --tries times.\n\n"
    "example:\n"
    "  $ vorlan sensor\n"
    "  18B20_C (DS18B20): 21.50 °C (raw 2150)",
    kSensorOptions,
    runSensor,
};

}  // namespace vorlan::cli
