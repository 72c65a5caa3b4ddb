#include "cli_options.hpp"

#include <stdexcept>
#include <string_view>

namespace vcard {

const char* const kCliUsage =
    "usage: vorlan-vcard [options]\n"
    "Emulates a vorlan data-acquisition card (USB HID 0482:5749) through /dev/uhid.\n"
    "Once a host opens the card it streams numbered reports and prints every\n"
    "output report it receives as hex. Stop it with Ctrl-C or SIGTERM.\n"
    "\n"
    "  --kind K         acquisition frames of record kind K (default 20)\n"
    "  --sensor S       sensor frames of sensor kind S instead\n"
    "  --marker         marker reports instead\n"
    "  --bad-crc        acquisition frames of --kind K with a wrong CRC\n"
    "  --other          reports that are no frame at all\n"
    "  --rate R         reports per second (default 1000)\n"
    "  --count N        reports per connection, 0 = no end (default 0)\n"
    "  --name TEXT      HID name, the product string hosts see\n"
    "  --serial TEXT    HID serial number\n"
    "  --silent-after N go silent after every N reports ...\n"
    "  --silent-ms MS   ... for MS milliseconds (default 1500)\n"
    "  --unplug-after N unplug after N reports\n"
    "  --replug-ms MS   plug in again MS milliseconds after an unplug\n"
    "  --help           this text\n";

namespace {

std::uint64_t Number(std::string_view option, const char* text) {
    std::size_t used = 0;
    const std::string value(text);
    const unsigned long long number = std::stoull(value, &used, 0);
    if (used != value.size()) {
        throw std::invalid_argument(std::string(option) + ": not a number: " + value);
    }
    return number;
}

std::uint8_t Kind(std::string_view option, const char* text) {
    const std::uint64_t kind = Number(option, text);
    if (kind > 255) {
        throw std::invalid_argument(std::string(option) + " takes 0 to 255");
    }
    return static_cast<std::uint8_t>(kind);
}

}  // namespace

CliOptions ParseCliOptions(int argc, char** argv) {
    CliOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                throw std::invalid_argument(std::string(option) + " needs a value");
            }
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--kind") {
            options.kind = Kind(option, value());
        } else if (option == "--sensor") {
            options.shape = StreamShape::kSensor;
            options.kind = Kind(option, value());
        } else if (option == "--marker") {
            options.shape = StreamShape::kMarker;
        } else if (option == "--bad-crc") {
            options.shape = StreamShape::kBadCrc;
        } else if (option == "--other") {
            options.shape = StreamShape::kOther;
        } else if (option == "--rate") {
            options.rate = static_cast<double>(Number(option, value()));
            if (options.rate <= 0) {
                throw std::invalid_argument("--rate must be above 0");
            }
        } else if (option == "--count") {
            options.count = Number(option, value());
        } else if (option == "--name") {
            options.name = value();
        } else if (option == "--serial") {
            options.serial = value();
        } else if (option == "--silent-after") {
            options.silentAfter = Number(option, value());
        } else if (option == "--silent-ms") {
            options.silentMs = static_cast<std::uint32_t>(Number(option, value()));
        } else if (option == "--unplug-after") {
            options.unplugAfter = Number(option, value());
        } else if (option == "--replug-ms") {
            options.replugMs = static_cast<std::uint32_t>(Number(option, value()));
        } else {
            throw std::invalid_argument("unknown option " + std::string(option));
        }
    }
    return options;
}

}  // namespace vcard
