// vorlan-vcard: a card on /dev/uhid for trying host programs without hardware.
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "card_frames.hpp"
#include "cli_options.hpp"
#include "paced_sender.hpp"
#include "virtual_card.hpp"

namespace {

using namespace std::chrono_literals;

// The one link between the signal handler and the loops, which poll it. This type is one a handler
// may write while the program reads it.
volatile std::sig_atomic_t g_stopRequested = 0;

// Does no more than set the flag, since printing or unplugging is not allowed inside a signal
// handler. The loops see it and return normally, so the card's destructor still runs.
void RequestStop(int) {
    g_stopRequested = 1;
}

// Report n of the stream the options ask for. Sensor frames carry n in each
// of their pairs (high part counting 255), so successive readings differ.
vcard::Report StreamReport(const vcard::CliOptions& options, std::uint64_t n) {
    const auto number = static_cast<std::uint32_t>(n);
    switch (options.shape) {
        case vcard::StreamShape::kSensor: {
            // Report 1000 gives high 3 and low 235, as 3 * 255 + 235 = 1000. The low part stays
            // within 0 to 254, and the pair repeats after 65280 reports.
            const auto high = static_cast<std::uint8_t>((number / 255) % 256);
            const auto low = static_cast<std::uint8_t>(number % 255);
            return vcard::Build(
                vcard::SensorFrame{.result = static_cast<std::uint8_t>(number),
                                   .sensorKind = options.kind,
                                   .data = {high, low, high, low, high, low, high, low}});
        }
        case vcard::StreamShape::kMarker:
            return vcard::MarkerReport(0x02, static_cast<std::uint8_t>(number));
        case vcard::StreamShape::kBadCrc: {
            vcard::Report report = vcard::SequencedFrame(options.kind, number);
            // Flipping a bit after sealing makes the CRC wrong whatever its value was.
            report[62] ^= 0x01;
            return report;
        }
        case vcard::StreamShape::kOther:
            return vcard::OtherReport(number);
        case vcard::StreamShape::kAcquisition:
            break;
    }
    return vcard::SequencedFrame(options.kind, number);
}

void PrintOutputs(vcard::VirtualCard& card) {
    // A wait of zero length keeps this from holding up the caller's loop, which goes on as soon as
    // nothing is pending.
    while (const auto output = card.WaitOutput(0ms)) {
        std::printf("output %zu bytes:", output->bytes.size());
        for (const std::uint8_t byte : output->bytes) {
            std::printf(" %02x", byte);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Streams while the card stays connected; returns the reports sent.
std::uint64_t StreamOneConnection(vcard::VirtualCard& card, const vcard::CliOptions& options,
                                  std::uint64_t firstNumber) {
    std::printf("%s: %s is open, streaming\n", card.Identity().serial.c_str(),
                card.HidrawNode().c_str());
    std::fflush(stdout);
    // Here n counts from 0 in each connection and is what the count limit applies to, while
    // firstNumber + n continues the numbering across a replug. With a count of 500 and a
    // firstNumber of 500, the reports are 500 to 999. The lambda holds references, so options and
    // firstNumber must outlive the sender.
    vcard::PacedSender sender(card, options.rate,
                              [&](std::uint64_t n) -> std::optional<vcard::Report> {
                                  if (options.count != 0 && n >= options.count) {
                                      return std::nullopt;
                                  }
                                  return StreamReport(options, firstNumber + n);
                              });
    std::uint64_t nextSilence = options.silentAfter;
    while (g_stopRequested == 0) {
        PrintOutputs(card);
        // Checked about every 20 ms, so the threshold is a minimum: at 1000 reports per second
        // some twenty more can go out first. When it is 0, only a stop request ends this loop,
        // even after the count has run out.
        if (options.unplugAfter != 0 && sender.Sent() >= options.unplugAfter) {
            break;
        }
        if (nextSilence != 0 && sender.Sent() >= nextSilence) {
            sender.Pause();
            std::printf("%s: silent for %u ms\n", card.Identity().serial.c_str(), options.silentMs);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(options.silentMs));
            sender.Resume();
            // Steps from the planned threshold, not from the number sent, so that late polls do
            // not add up: with 100, a silence that began at 115 is still followed by one due at
            // 200.
            nextSilence += options.silentAfter;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Stopping comes before the last read of Sent, because Run uses the returned count to number
    // the next connection.
    sender.Stop();
    PrintOutputs(card);
    return sender.Sent();
}

int Run(const vcard::CliOptions& options) {
    vcard::VirtualCard card({.name = options.name, .serial = options.serial});
    card.PlugIn();
    std::printf("%s: plugged in as %s\n", options.serial.c_str(), card.HidrawNode().c_str());
    std::fflush(stdout);
    std::uint64_t number = 0;
    // The wait for a host is cut into slices of 100 ms so that a stop request is noticed in
    // between.
    while (g_stopRequested == 0) {
        // Reports sent before a host opens the node would be dropped.
        if (!card.WaitOpen(100ms)) {
            PrintOutputs(card);
            continue;
        }
        number += StreamOneConnection(card, options, number);
        if (g_stopRequested != 0 || options.unplugAfter == 0) {
            break;
        }
        card.Unplug();
        // The number printed is the total over all connections so far, not that of the last one.
        std::printf("%s: unplugged after %llu reports\n", options.serial.c_str(),
                    static_cast<unsigned long long>(number));
        std::fflush(stdout);
        // Only a missing value ends the cycle; a replug time of 0 plugs in again at once.
        if (!options.replugMs) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(*options.replugMs));
        card.PlugIn();
        std::printf("%s: plugged in again as %s\n", options.serial.c_str(),
                    card.HidrawNode().c_str());
        std::fflush(stdout);
    }
    while (g_stopRequested == 0 && card.Plugged()) {
        PrintOutputs(card);
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const vcard::CliOptions options = vcard::ParseCliOptions(argc, argv);
        if (options.help) {
            std::fputs(vcard::CliUsage().c_str(), stdout);
            return 0;
        }
        // Installed before the card is plugged in, so that a signal from then on ends Run through
        // its loops instead of killing the process.
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
        // Exit status is 0 after a stop or the help text, 2 for a bad argument and 1 for other
        // errors. The invalid_argument handler must stay first, since std::exception is its base
        // and would catch it too.
        return Run(options);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "vorlan-vcard: %s\n%s", error.what(), vcard::CliUsage().c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlan-vcard: %s\n", error.what());
        return 1;
    }
}
