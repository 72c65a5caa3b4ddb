#include "collector.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>
#include <utility>

#include "data_payload.hpp"
#include "errors.hpp"
#include "hdf5_recording.hpp"
#include "json_value.hpp"
#include "recording_format.hpp"
#include "station_payloads.hpp"
#include "steady_clock.hpp"
#include "topics.hpp"
#include "utc_text.hpp"

namespace vorlan::cli::station {

namespace {

// Data of a run whose meta has not come yet (a persistent session hands
// on its queued messages before the retained meta, or a restarted station
// publishes before its meta reaches us) is held until the meta comes, up
// to this much over all cards; beyond it a message is dropped and counted.
constexpr std::size_t kMostKeptBytes = std::size_t{64} * 1024 * 1024;
// The most blocks of a card waiting for the blocks before them: beyond it
// the first is written, the gap before it then being for good.
constexpr std::size_t kMostWaitingBlocks = 20'000;

// A file whose name is taken (a collector started again over the same
// folder sees the retained meta of a run it has written already) gets
// "-2", "-3", ... before its extension, up to this.
constexpr int kMostNameTries = 1000;

constexpr std::string_view kNotReceived = "not-received";

std::size_t batchBytes(const DataBatch& batch) {
    std::size_t bytes = sizeof(DataBatch);
    for (const DataBlock& block : batch.blocks) {
        bytes += sizeof(DataBlock) + block.values.size() * sizeof(int32_t);
    }
    return bytes;
}

// A station name that is also a safe folder name ("." and ".." match the
// names' pattern but are no folder of their own).
bool folderName(std::string_view station) {
    return validStationName(station) && station != "." && station != "..";
}

// The text member `name` of a JSON object, if it is one.
const std::string* textMember(const JsonValue& json, std::string_view name) {
    const JsonObject* object = json.object();
    if (object == nullptr) {
        return nullptr;
    }
    const auto found = object->find(name);
    if (found == object->end()) {
        return nullptr;
    }
    return std::get_if<std::string>(&found->second.value);
}

}  // namespace

struct Collector::Card {
    std::string station;
    std::string identity;
    std::string state;  // the card's own, from its stats and events
    double reportsPerSecond = 0;
    int64_t lastSeenUtcMicros = 0;
    uint64_t blocks = 0;
    uint64_t missingBlocks = 0;
    unsigned slot = 0;

    // The run whose file is open (or failed): its meta.
    std::optional<int64_t> run;
    std::unique_ptr<RecordingFormat> format;
    std::string file;  // under the folder
    // The last block written: its number (0: none yet), its elapsed time
    // and the run's start in UTC it implies (utc - elapsed), which times
    // the station's events in the file's elapsed time.
    uint64_t lastNumber = 0;
    uint64_t lastElapsed = 0;
    std::optional<int64_t> utcAtZero;
    uint64_t lastSteady = 0;
    int64_t lastUtc = 0;

    // Blocks taken and not yet written, by number, with when each came: a
    // block that a broker delivers late (QoS 1 delivers again what was in
    // flight at a reconnection) still finds its place before the later
    // ones are written.
    std::map<uint64_t, std::pair<int64_t, DataBlock>> waiting;

    // Data of runs whose meta has not come, in the order it came.
    std::vector<DataBatch> kept;
    std::size_t keptBytes = 0;

    // A station's UTC time in the file's elapsed time (0 before its start).
    [[nodiscard]] uint64_t elapsedAt(int64_t utcMicros) const {
        const int64_t zero = utcAtZero ? *utcAtZero : run.value_or(0);
        return utcMicros > zero ? static_cast<uint64_t>(utcMicros - zero) : 0;
    }
};

Collector::Collector(std::filesystem::path out, std::vector<std::string> stations,
                     int64_t reorderMicros)
    : out_(std::move(out)), reorderMicros_(reorderMicros), wanted_(std::move(stations)) {}

Collector::~Collector() {
    try {
        finish();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor says nothing
    }
}

template <typename Write>
void Collector::guarded(Card& card, Write&& write) {
    if (!card.format) {
        return;
    }
    try {
        std::forward<Write>(write)(*card.format);
    } catch (const CliError& failure) {
        lastError_ = failure.what();
        // The file stops where it failed; its rows written out before stay.
        card.format.reset();
    }
}

Collector::Card& Collector::cardOf(const std::string& station, const std::string& identity) {
    std::unique_ptr<Card>& card = cards_[{station, identity}];
    if (!card) {
        card = std::make_unique<Card>();
        card->station = station;
        card->identity = identity;
    }
    return *card;
}

void Collector::message(std::string_view topic, std::string_view payload, int64_t nowUtcMicros) {
    try {
        const std::optional<ParsedTopic> parsed = parseTopic(topic);
        if (!parsed || !folderName(parsed->station)) {
            ++dropped_;
            return;
        }
        if (!wanted_.empty() &&
            std::find(wanted_.begin(), wanted_.end(), parsed->station) == wanted_.end()) {
            return;
        }
        switch (parsed->kind) {
            case ParsedTopic::Kind::kStatus:
                status(parsed->station, payload);
                return;
            case ParsedTopic::Kind::kCommand:
            case ParsedTopic::Kind::kReply:
                return;  // between a station and whoever commands it
            case ParsedTopic::Kind::kCard:
                break;
        }
        if (parsed->card.empty()) {
            ++dropped_;
            return;
        }
        // A station heard from before its status is one that publishes.
        status_.try_emplace(parsed->station, "online");
        Card& card = cardOf(parsed->station, parsed->card);
        card.lastSeenUtcMicros = nowUtcMicros;
        switch (parsed->what) {
            case CardTopic::kMeta:
                meta(card, payload);
                break;
            case CardTopic::kData:
                data(card, payload);
                break;
            case CardTopic::kEvents:
                event(card, payload);
                break;
            case CardTopic::kStats:
                stats(card, payload);
                break;
        }
    } catch (...) {
        // Whatever a message holds, it never stops the collector.
        ++dropped_;
    }
}

void Collector::status(const std::string& station, std::string_view payload) {
    try {
        const JsonValue json = parseJson(payload);
        const std::string* state = textMember(json, "state");
        if (state == nullptr || (*state != "online" && *state != "offline")) {
            ++dropped_;
            return;
        }
        status_[station] = *state;
    } catch (const JsonError&) {
        ++dropped_;
    }
}

void Collector::stats(Card& card, std::string_view payload) {
    try {
        const JsonValue json = parseJson(payload);
        const JsonObject* object = json.object();
        if (object == nullptr) {
            ++dropped_;
            return;
        }
        if (const std::string* state = textMember(json, "state")) {
            card.state = *state;
        }
        if (const auto rate = object->find("rate_hz");
            rate != object->end() && rate->second.isNumber()) {
            card.reportsPerSecond = std::get<double>(rate->second.value);
        }
    } catch (const JsonError&) {
        ++dropped_;
    }
}

void Collector::meta(Card& card, std::string_view payload) {
    const std::optional<CardMeta> parsed = parseMeta(payload);
    if (!parsed) {
        ++dropped_;
        return;
    }
    if (card.run && parsed->run == *card.run) {
        return;  // the retained meta again: the same run
    }
    if (card.run && parsed->run < *card.run) {
        ++dropped_;  // an earlier run's, late: its file is finished
        return;
    }
    close(card);
    card.slot = parsed->card.slot;
    open(card, *parsed);

    // What came for this run before its meta, now in its file; what came
    // for an earlier run is of no file any more.
    std::vector<DataBatch> kept = std::exchange(card.kept, {});
    keptBytes_ -= card.keptBytes;
    card.keptBytes = 0;
    for (DataBatch& batch : kept) {
        if (batch.run == *card.run) {
            write(card, batch);
        } else if (batch.run < *card.run) {
            ++dropped_;
        } else {
            const std::size_t bytes = batchBytes(batch);
            card.kept.push_back(std::move(batch));
            card.keptBytes += bytes;
            keptBytes_ += bytes;
        }
    }
}

void Collector::open(Card& card, const CardMeta& meta) {
    card.run = meta.run;
    card.lastNumber = 0;
    card.lastElapsed = 0;
    card.utcAtZero.reset();
    card.lastSteady = 0;
    card.lastUtc = 0;
    card.file.clear();

    RecordingDescription description;
    RecordedCard recorded = meta.card;
    recorded.name = card.identity;
    description.cards = {recorded};
    description.count = meta.count;
    description.layout = meta.layout;
    description.version = meta.version;
    description.startUtcMicros = meta.run;
    description.piece = 1;

    const std::filesystem::path folder = out_ / card.station;
    const std::string stem = topicLevel(card.identity) + "-" + utcStamp(meta.run);
    try {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            lastError_ = "cannot make the folder " + folder.string() + ": " + error.message();
            return;
        }
        for (int attempt = 1; attempt <= kMostNameTries; ++attempt) {
            const std::string name =
                stem + (attempt == 1 ? std::string() : "-" + std::to_string(attempt)) + ".h5";
            const std::filesystem::path path = folder / name;
            if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
                continue;
            }
            card.format = makeHdf5Recording(path.string(), description);
            card.file = (std::filesystem::path(card.station) / name).string();
            return;
        }
        lastError_ =
            "cannot make a file for " + stem + " in " + folder.string() + ": every name is taken";
    } catch (const CliError& failure) {
        lastError_ = failure.what();
    }
}

void Collector::close(Card& card) {
    release(card, 0, true);
    guarded(card, [](RecordingFormat& format) { format.finish(); });
    card.format.reset();
}

void Collector::data(Card& card, std::string_view payload) {
    std::optional<DataBatch> batch = decodeData(payload);
    if (!batch) {
        ++dropped_;
        return;
    }
    if (card.run && batch->run == *card.run) {
        write(card, *batch);
        return;
    }
    if (card.run && batch->run < *card.run) {
        ++dropped_;  // an earlier run's, whose file is finished
        return;
    }
    // A run whose meta has not come.
    const std::size_t bytes = batchBytes(*batch);
    if (keptBytes_ + bytes > kMostKeptBytes) {
        ++dropped_;
        return;
    }
    card.kept.push_back(std::move(*batch));
    card.keptBytes += bytes;
    keptBytes_ += bytes;
}

void Collector::write(Card& card, const DataBatch& batch) {
    for (const DataBlock& data : batch.blocks) {
        // Delivered again: written already, or waiting.
        if (data.number > card.lastNumber && card.waiting.count(data.number) == 0) {
            card.waiting.emplace(data.number, std::pair(card.lastSeenUtcMicros, data));
        }
    }
    release(card, card.lastSeenUtcMicros, false);
}

void Collector::release(Card& card, int64_t nowUtcMicros, bool all) {
    while (!card.waiting.empty()) {
        if (!card.format) {
            card.waiting.clear();
            return;
        }
        const auto first = card.waiting.begin();
        const bool next = first->first == card.lastNumber + 1;
        const bool due = nowUtcMicros - first->second.first >= reorderMicros_ ||
                         card.waiting.size() > kMostWaitingBlocks;
        if (!next && !due && !all) {
            return;
        }
        writeBlock(card, first->second.second);
        card.waiting.erase(first);
    }
}

void Collector::writeBlock(Card& card, const DataBlock& data) {
    if (data.number > card.lastNumber + 1) {
        // Blocks that never came: a gap from the return of the last
        // block written (or the run's first block, when none was) to
        // the return of this one, the span its values and the missing
        // blocks' came in; its end is this block's elapsed time, as a
        // recording's gap ends when its card is back.
        Gap gap;
        gap.slot = card.slot;
        gap.cardText = card.identity;
        gap.endMicros = data.elapsedMicros;
        gap.lengthMicros =
            data.elapsedMicros > card.lastElapsed ? data.elapsedMicros - card.lastElapsed : 0;
        gap.cause = kNotReceived;
        guarded(card, [&](RecordingFormat& format) { format.gap(0, gap); });
        card.missingBlocks += data.number - card.lastNumber - 1;
    }
    // The station's own numbers and times: its file of the run has the
    // same (both count from the run's first block).
    Block block;
    block.slot = card.slot;
    block.cardText = card.identity;
    block.number = data.number;
    block.elapsedMicros = data.elapsedMicros;
    block.result = data.result;
    block.info = data.info;
    block.tailWords = data.tailWords;
    block.tailBytes = data.tailBytes;
    block.values = data.values;
    bool written = false;
    guarded(card, [&](RecordingFormat& format) {
        format.block(0, block, {data.steadyMicros, data.utcMicros});
        written = true;
    });
    if (!written) {
        return;
    }
    const int64_t delay = card.lastSeenUtcMicros - data.utcMicros;
    const auto millis = static_cast<std::size_t>(std::max<int64_t>(0, delay) / 1000);
    ++latency_[std::min(millis, latency_.size() - 1)];
    card.lastNumber = data.number;
    card.lastElapsed = data.elapsedMicros;
    card.utcAtZero = data.utcMicros - static_cast<int64_t>(data.elapsedMicros);
    card.lastSteady = data.steadyMicros;
    card.lastUtc = data.utcMicros;
    ++card.blocks;
}

void Collector::event(Card& card, std::string_view payload) {
    const std::optional<CardEvent> parsed = parseEvent(payload);
    if (!parsed) {
        ++dropped_;
        return;
    }
    const CardEvent& event = *parsed;
    switch (event.kind) {
        case CardEvent::Kind::kState: {
            card.state = std::string(healthName(event.health));
            card.slot = event.slot;
            const uint64_t at = card.elapsedAt(event.utcMicros);
            guarded(card, [&](RecordingFormat& format) {
                format.stateChanged(0, {event.health, event.before, event.slot, at, at});
            });
            break;
        }
        case CardEvent::Kind::kGap: {
            Gap gap;
            gap.slot = card.slot;
            gap.cardText = card.identity;
            gap.endMicros = card.elapsedAt(event.toUtcMicros);
            gap.lengthMicros = event.toUtcMicros > event.fromUtcMicros
                                   ? static_cast<uint64_t>(event.toUtcMicros - event.fromUtcMicros)
                                   : 0;
            gap.cause = event.cause;
            guarded(card, [&](RecordingFormat& format) { format.gap(0, gap); });
            break;
        }
        case CardEvent::Kind::kMarker: {
            // The station's steady clock at the marker, from the last block's.
            const uint64_t steady =
                event.utcMicros > card.lastUtc
                    ? card.lastSteady + static_cast<uint64_t>(event.utcMicros - card.lastUtc)
                    : card.lastSteady;
            const RecordedMarker marker{card.elapsedAt(event.utcMicros),
                                        {steady, event.utcMicros},
                                        event.text,
                                        event.source};
            guarded(card, [&](RecordingFormat& format) { format.marker(marker); });
            break;
        }
        case CardEvent::Kind::kFile:
        case CardEvent::Kind::kUnpublished:
        case CardEvent::Kind::kBroker:
            break;  // of the station's own files and link, not of this file
    }
}

void Collector::flush() {
    const int64_t now = utcMicrosNow();
    for (auto& entry : cards_) {
        release(*entry.second, now, false);
        guarded(*entry.second, [](RecordingFormat& format) { format.flush(); });
    }
}

void Collector::finish() {
    for (auto& entry : cards_) {
        close(*entry.second);
    }
}

std::vector<CollectedCard> Collector::table() const {
    std::vector<CollectedCard> rows;
    rows.reserve(cards_.size());
    for (const auto& entry : cards_) {
        const Card& card = *entry.second;
        CollectedCard row;
        row.station = card.station;
        row.card = card.identity;
        const auto status = status_.find(card.station);
        row.state = status != status_.end() && status->second == "offline" ? "offline" : card.state;
        row.reportsPerSecond = card.reportsPerSecond;
        row.lastSeenUtcMicros = card.lastSeenUtcMicros;
        row.blocks = card.blocks;
        row.missingBlocks = card.missingBlocks;
        row.file = card.file;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::map<std::string, std::string> Collector::stations() const {
    return status_;
}

std::string Collector::latencyText() const {
    uint64_t blocks = 0;
    for (const uint64_t count : latency_) {
        blocks += count;
    }
    if (blocks == 0) {
        return "no block taken";
    }
    // The smallest delay at or below which a share of the blocks lie.
    const auto at = [&](double share) {
        const auto wanted = static_cast<uint64_t>(share * static_cast<double>(blocks - 1)) + 1;
        uint64_t seen = 0;
        for (std::size_t millis = 0; millis < latency_.size(); ++millis) {
            seen += latency_[millis];
            if (seen >= wanted) {
                return millis;
            }
        }
        return latency_.size() - 1;
    };
    return "median " + std::to_string(at(0.5)) + " ms, 99th percentile " +
           std::to_string(at(0.99)) + " ms over " + std::to_string(blocks) + " blocks";
}

}  // namespace vorlan::cli::station
