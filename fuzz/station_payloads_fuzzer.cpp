// What a station or a collector takes from a broker: anyone who may
// publish there can send it anything. The first byte picks the reader;
// each must refuse what it cannot read and never crash, and what it reads
// must write back to what reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_payload.hpp"
#include "station_payloads.hpp"
#include "topics.hpp"

namespace station = vorlan::cli::station;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// The tool's code links HDF5, whose libraries set the locale as they load;
// with LOCPATH set (scripts/fuzz.sh sets it for the other targets) glibc's
// setlocale keeps a copy of the locale's name that LeakSanitizer counts as
// lost. That one frame of glibc's, nothing of this code.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:argz_add_sep\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            if (const auto batch = station::decodeData(text)) {
                Require(station::encodeData(*batch) == text);
            }
            break;
        case 1:
            if (const auto meta = station::parseMeta(text)) {
                const auto again = station::parseMeta(station::metaJson(*meta));
                Require(again && again->card.name == meta->card.name && again->run == meta->run);
            }
            break;
        case 2:
            if (const auto event = station::parseEvent(text)) {
                const auto again = station::parseEvent(station::eventJson(*event));
                Require(again && again->kind == event->kind && again->text == event->text);
            }
            break;
        case 3: {
            std::string why;
            if (const auto command = station::parseCommand(text, why)) {
                Require(command->id.size() <= 64);
            }
            break;
        }
        default:
            if (const auto topic = station::parseTopic(text);
                topic && topic->kind == station::ParsedTopic::Kind::kCard) {
                Require(station::cardIdentity(station::topicLevel(topic->card)) == topic->card);
            }
            break;
    }
    return 0;
}
