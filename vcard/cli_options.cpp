#include "cli_options.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace vcard {
namespace {

constexpr std::string_view kAbout =
    "usage: vorlan-vcard [options]\n"
    "Emulates a vorlan data-acquisition card (USB HID 0482:5749) through /dev/uhid.\n"
    "Once a host opens the card it streams numbered reports and prints every\n"
    "output report it receives as hex. Stop it with Ctrl-C or SIGTERM.\n"
    "\n";

// An option as the user wrote it, and the word after it when it takes one.
struct Argument {
    std::string_view option;
    const char* value;
};

[[noreturn]] void Reject(const std::string& message) {
    throw std::invalid_argument(message);
}

// A whole number as C writes one: decimal, 0x hexadecimal or 0 octal.
// strtoull alone would read "-1" as its largest number; a count or a time
// given as negative is a mistake, not a wish for the largest.
std::uint64_t Number(const Argument& argument, std::uint64_t max) {
    const std::string_view text = argument.value;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(argument.value, &end, 0);
    if (text.empty() || text.find('-') != std::string_view::npos || *end != '\0') {
        Reject(std::string(argument.option) + ": not a number: " + std::string(text));
    }
    if (errno == ERANGE || number > max) {
        Reject(std::string(argument.option) + " takes 0 to " + std::to_string(max));
    }
    return number;
}

std::uint64_t Count(const Argument& argument) {
    return Number(argument, std::numeric_limits<std::uint64_t>::max());
}

std::uint32_t Milliseconds(const Argument& argument) {
    return static_cast<std::uint32_t>(Number(argument, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t Kind(const Argument& argument) {
    return static_cast<std::uint8_t>(Number(argument, std::numeric_limits<std::uint8_t>::max()));
}

double Rate(const Argument& argument) {
    const auto rate = static_cast<double>(Count(argument));
    if (rate <= 0) {
        Reject(std::string(argument.option) + " must be above 0");
    }
    return rate;
}

struct CliOption {
    const char* name;       // the long name, without its two hyphens
    char letter;            // the short form, or '\0' when there is none
    const char* valueName;  // the value it takes as the usage names it, or nullptr
    const char* help;       // its line in the usage text
    void (*apply)(CliOptions&, const Argument&);
    // The default the usage text shows, read from a default CliOptions.
    std::uint64_t (*shownDefault)(const CliOptions&);
};

// Every option, in the order the usage text lists them.
constexpr std::array kOptions{
    CliOption{"kind", '\0', "K", "acquisition frames of record kind K",
              [](CliOptions& o, const Argument& a) { o.kind = Kind(a); },
              [](const CliOptions& o) -> std::uint64_t { return o.kind; }},
    CliOption{"sensor", '\0', "S", "sensor frames of sensor kind S instead",
              [](CliOptions& o, const Argument& a) {
                  o.shape = StreamShape::kSensor;
                  o.kind = Kind(a);
              },
              nullptr},
    CliOption{"marker", '\0', nullptr, "marker reports instead",
              [](CliOptions& o, const Argument&) { o.shape = StreamShape::kMarker; }, nullptr},
    CliOption{"bad-crc", '\0', nullptr, "acquisition frames of --kind K with a wrong CRC",
              [](CliOptions& o, const Argument&) { o.shape = StreamShape::kBadCrc; }, nullptr},
    CliOption{"other", '\0', nullptr, "reports that are no frame at all",
              [](CliOptions& o, const Argument&) { o.shape = StreamShape::kOther; }, nullptr},
    CliOption{"rate", '\0', "R", "reports per second",
              [](CliOptions& o, const Argument& a) { o.rate = Rate(a); },
              [](const CliOptions& o) { return static_cast<std::uint64_t>(o.rate); }},
    CliOption{"count", '\0', "N", "reports per connection, 0 = no end",
              [](CliOptions& o, const Argument& a) { o.count = Count(a); },
              [](const CliOptions& o) { return o.count; }},
    CliOption{"name", '\0', "TEXT", "HID name, the product string hosts see",
              [](CliOptions& o, const Argument& a) { o.name = a.value; }, nullptr},
    CliOption{"serial", '\0', "TEXT", "HID serial number",
              [](CliOptions& o, const Argument& a) { o.serial = a.value; }, nullptr},
    CliOption{"silent-after", '\0', "N", "go silent after every N reports ...",
              [](CliOptions& o, const Argument& a) { o.silentAfter = Count(a); }, nullptr},
    CliOption{"silent-ms", '\0', "MS", "... for MS milliseconds",
              [](CliOptions& o, const Argument& a) { o.silentMs = Milliseconds(a); },
              [](const CliOptions& o) -> std::uint64_t { return o.silentMs; }},
    CliOption{"unplug-after", '\0', "N", "unplug after N reports",
              [](CliOptions& o, const Argument& a) { o.unplugAfter = Count(a); }, nullptr},
    CliOption{"replug-ms", '\0', "MS", "plug in again MS milliseconds after an unplug",
              [](CliOptions& o, const Argument& a) { o.replugMs = Milliseconds(a); }, nullptr},
    CliOption{"help", 'h', nullptr, "this text",
              [](CliOptions& o, const Argument&) { o.help = true; }, nullptr},
};

// What getopt_long returns for an option: its letter, or a number above
// every letter for one without.
constexpr int Code(std::size_t index) {
    const char letter = kOptions[index].letter;
    return letter != '\0' ? letter : 0x100 + static_cast<int>(index);
}

constexpr auto kLongOptions = [] {
    std::array<option, kOptions.size() + 1> table{};  // ends with an entry of zeros
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        table[i] = {kOptions[i].name,
                    kOptions[i].valueName != nullptr ? required_argument : no_argument, nullptr,
                    Code(i)};
    }
    return table;
}();

// "-" hands over every other word in its place, so that it is reported
// where it stands; ":" reports a missing value apart from an unknown option.
std::string ShortOptions() {
    std::string letters = "-:";
    for (const CliOption& o : kOptions) {
        if (o.letter != '\0') {
            letters += o.letter;
            if (o.valueName != nullptr) {
                letters += ':';
            }
        }
    }
    return letters;
}

// The option a word names whole. getopt_long would also take an unambiguous
// abbreviation and --name=value; this program takes options written out
// whole, so that a script's short form cannot come to mean another option
// when one is added.
const CliOption* NamedBy(std::string_view word) {
    for (const CliOption& o : kOptions) {
        if ((word.starts_with("--") && word.substr(2) == o.name) ||
            (o.letter != '\0' && word.size() == 2 && word[0] == '-' && word[1] == o.letter)) {
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

CliOptions ParseCliOptions(int argc, char** argv) {
    const std::string shortOptions = ShortOptions();
    CliOptions options;
    opterr = 0;  // the messages are this program's own
    optind = 0;  // glibc starts a fresh scan at 0, forgetting any earlier one
    while (true) {
        // The word this call reads: optind stays on it until it is used up,
        // and is 0 only before the first call of a fresh scan.
        const int word = optind == 0 ? 1 : optind;
        const int code =
            getopt_long(argc, argv, shortOptions.c_str(), kLongOptions.data(), nullptr);
        if (code == -1) {
            if (word < argc) {  // stopped at "--": this program takes no operands
                Reject("unknown option " + std::string(argv[word]));
            }
            return options;
        }
        const CliOption* named = NamedBy(argv[word]);
        if (named == nullptr || code == '?') {
            Reject("unknown option " + std::string(argv[word]));
        }
        if (code == ':') {
            Reject(std::string(argv[word]) + " needs a value");
        }
        named->apply(options, Argument{argv[word], optarg});
    }
}

std::string CliUsage() {
    const CliOptions defaults;
    std::string usage(kAbout);
    for (const CliOption& o : kOptions) {
        std::string term = std::string("--") + o.name;
        if (o.valueName != nullptr) {
            term += std::string(" ") + o.valueName;
        }
        constexpr std::size_t kTermWidth = 16;
        term.resize(std::max(term.size(), kTermWidth), ' ');
        usage += "  " + term + " " + o.help;
        if (o.shownDefault != nullptr) {
            usage += " (default " + std::to_string(o.shownDefault(defaults)) + ")";
        }
        usage += "\n";
    }
    return usage;
}

}  // namespace vcard
