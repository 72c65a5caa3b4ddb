/*
 * Holds what the panel knows of its cards and writes it as JSON or CSV text. takeBlock feeds each
 * card's stream and counters, and the running recording if there is one; tick then lets the scopes
 * catch up with the streams, and update sends a page what its cursor says it lacks. Two mutexes
 * split the state: recordingMutex_ guards the recording, mutex_ the rest that changes. No method
 * here holds both at once, so they have no locking order to keep.
 */
#include "panel_model.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "acquisition.hpp"
#include "count_rule.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "output.hpp"
#include "row_buffer.hpp"
#include "row_format.hpp"

namespace vorlan::panel {

namespace {

// About 87 s of the simulated card's 24000 values a second: the longest
// window (60 s) of any card that sends up to that.
constexpr std::size_t kValuesKept = std::size_t{1} << 21;
constexpr double kRateSeconds = 3.0;
// The statistics a page is sent change this often at most: a reading for
// the eye, and the dearest part of an update with many cards.
constexpr double kStatisticsEvery = 0.1;
constexpr std::size_t kSensorKept = 1800;  // an hour at one reading every 2 s
constexpr std::size_t kMostSpectrumSamples = 65536;
// The longest transform, 65536 samples, has 32769 bins; merged by 8 they give exactly 4097 points.
constexpr std::size_t kMostSpectrumPoints = 4097;

// Values one report of a record kind carries, for the report rate.
unsigned valuesPerReport(int32_t kind) {
    switch (kind) {
        case 20:
        case 21:
            return 48;
        case 24:
        case 36:
        case 37:
            return kind == 24 ? 16 : 32;
        case 25:
            return 8;
        case 34:
            return 24;
        case 35:
            return 16;
        case 38:
        case 75:
            return 12;
        // For a kind not listed, takeBlock skips the division and counts only the empty positions
        // as reports.
        default:
            return 0;
    }
}

}  // namespace

// The state of one recording, from startRecording to stopRecording, under recordingMutex_. Once
// error holds text, takeBlock and cardBack write nothing more, but the recording stays in place so
// that recordingJson can show the message until it is stopped.
struct PanelModel::Recording {
    std::string path;
    std::string name;
    std::unique_ptr<cli::Output> output;
    std::unique_ptr<cli::RowFormatter> formatter;
    cli::RowBuffer rows;
    std::vector<uint64_t> blocks;        // per card, counted from 1 as record does
    std::vector<std::string> cardTexts;  // each card's name as the format writes it
    std::chrono::steady_clock::time_point start;
    // The same moment as start, on the clock of cli::steadyMicros, so that cardBack can subtract
    // it from the atMicros it is given.
    uint64_t startMicros = 0;
    uint64_t bytes = 0;
    std::string error;
};

// slot reads description because card has been moved from by then; description must therefore stay
// declared ahead of slot in the class.
PanelModel::Card::Card(CardDescription card)
    : description(std::move(card)), stream(kValuesKept), slot(description.slot) {}

// Every scope is configured here with the settings as they first stand, so tick and update have a
// configured scope even when no page has called configure.
PanelModel::PanelModel(std::vector<CardDescription> cards, bool simulated, uint32_t count)
    : simulated_(simulated), count_(count), start_(std::chrono::steady_clock::now()) {
    for (CardDescription& card : cards) {
        cards_.push_back(std::make_unique<Card>(std::move(card)));
    }
    for (auto& card : cards_) {
        card->scope.configure(settings_, card->stream);
    }
}

// Finishes the output of a recording that is still running.
PanelModel::~PanelModel() {
    stopRecording();
}

// Seconds since the model was built: the one time base for the rate history, the sensor readings,
// the age of the statistics and the time in each update.
double PanelModel::secondsNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// Takes the two locks one after the other. The file is written under recordingMutex_ alone, so a
// slow disk does not hold up update, which needs only mutex_. index must be a valid card index; it
// is not checked.
void PanelModel::takeBlock(std::size_t index, const cli::Block& block) {
    {
        const std::lock_guard lock(recordingMutex_);
        if (recording_ && recording_->error.empty()) {
            Recording& recording = *recording_;
            cli::Block numbered = block;
            // The recording numbers blocks by itself from 1, in a copy. The stream below gets
            // block.number instead, so sampleJson reports the card's running number, not the one
            // in the file.
            numbered.number = ++recording.blocks[index];
            numbered.cardText = recording.cardTexts[index];
            numbered.elapsedMicros =
                static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - recording.start)
                                          .count());
            recording.formatter->append(numbered, recording.rows);
            recording.bytes += recording.rows.size();
            try {
                recording.output->take(recording.rows);
            } catch (const cli::CliError& error) {
                recording.error = error.what();
            }
        }
    }
    const std::lock_guard lock(mutex_);
    Card& card = *cards_[index];
    card.stream.append(block.number, block.values);
    ++card.blocks;
    uint64_t written = 0;
    for (const int32_t value : block.values) {
        written += cli::isWritten(value) ? 1 : 0;
    }
    const uint64_t empty = block.values.size() - written;
    card.values += written;
    card.emptyPositions += empty;
    // An empty position counts as one whole report, while written values are divided by the values
    // per report. A block of kind 20 with 96 written values and 2 empty positions adds 96 / 48 + 2
    // = 4.
    const unsigned perReport = valuesPerReport(block.info[4]);
    card.reports += static_cast<double>(empty) +
                    (perReport > 0 ? static_cast<double>(written) / perReport : 0.0);
    card.lastResult = block.result;
    card.info = block.info;
    card.tailWords = block.tailWords;
    card.tailBytes = block.tailBytes;
    card.state = "reading";
    card.slot = block.slot;
    // cardLost takes this as the start of a gap, so it must be on the same clock as the atMicros
    // given to cardLost and cardBack.
    card.lastBlockMicros = cli::steadyMicros();
    newestBlockMs_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    const double now = secondsNow();
    card.rateHistory.emplace_back(now, card.reports);
    // Entries older than 3 s go, but two always stay: a card whose blocks come 5 s apart still has
    // two points to take a rate from.
    while (card.rateHistory.size() > 2 && card.rateHistory.front().first < now - kRateSeconds) {
        card.rateHistory.pop_front();
    }
}

// Only the first call of an absence sets lostAt; further calls keep that time until cardBack
// clears it. atMicros counts only for a card that has not delivered a block yet.
void PanelModel::cardLost(std::size_t index, uint64_t atMicros) {
    const std::lock_guard lock(mutex_);
    Card& card = *cards_[index];
    // The gap runs from the card's last block, as record counts it.
    card.lostAt = card.lostAt.value_or(card.lastBlockMicros != 0 ? card.lastBlockMicros : atMicros);
    card.state = "gone: looking for it once a second";
}

// Works in two steps under separate locks: the first copies the start of the gap and the old slot
// out of the card and resets it, the second writes the gap to the recording. Without a cardLost
// before it, no hole is added and no gap is written. The gap row names the slot the card had
// before it went.
void PanelModel::cardBack(std::size_t index, unsigned slot, uint64_t atMicros) {
    std::optional<uint64_t> from;
    unsigned before = 0;
    {
        const std::lock_guard lock(mutex_);
        Card& card = *cards_[index];
        from = card.lostAt;
        before = card.slot;
        card.lostAt.reset();
        card.slot = slot;
        card.state = "reading";
        if (from) {
            // The time it was gone breaks every channel's line.
            const std::array<int32_t, 1> hole = {VORLAN_VALUE_UNWRITTEN};
            // Number 0 never shows up as an origin: this block holds no value, and the next block
            // with values starts at the same value index, where origin prefers the later one.
            card.stream.append(0, hole);
            ++card.emptyPositions;
        }
    }
    const std::lock_guard lock(recordingMutex_);
    if (!from || !recording_ || !recording_->error.empty()) {
        return;
    }
    Recording& recording = *recording_;
    // Both differences are unsigned, so each is held at 0 where it would wrap, such as when the
    // recording began after atMicros.
    const uint64_t since = atMicros > recording.startMicros ? atMicros - recording.startMicros : 0;
    recording.formatter->appendGap(
        {before, recording.cardTexts[index], since, atMicros > *from ? atMicros - *from : 0},
        recording.rows);
    recording.bytes += recording.rows.size();
    try {
        recording.output->take(recording.rows);
    } catch (const cli::CliError& error) {
        recording.error = error.what();
    }
}

// The text lasts only until the next block, loss or return of the card writes its own.
void PanelModel::setCardState(std::size_t index, const std::string& state) {
    const std::lock_guard lock(mutex_);
    cards_[index]->state = state;
}

void PanelModel::takeSensor(const SensorReading& reading) {
    const std::lock_guard lock(mutex_);
    SensorReading stamped = reading;
    // The caller's time is replaced by the model's, so readings share the time axis of update.
    stamped.secondsSinceStart = secondsNow();
    sensor_.push_back(stamped);
    if (sensor_.size() > kSensorKept) {
        sensor_.erase(sensor_.begin());
    }
}

// Raising the version makes each page's next update start over with all columns, as the old ones
// were cut for other settings. Setting statisticsAt to -1 voids the cached statistics, which could
// otherwise be sent for up to 0.1 s more.
void PanelModel::configure(const ScopeSettings& settings) {
    const std::lock_guard lock(mutex_);
    settings_ = settings;
    ++settingsVersion_;
    for (auto& card : cards_) {
        card->scope.configure(settings_, card->stream);
        card->statisticsAt = -1;
    }
}

void PanelModel::arm() {
    const std::lock_guard lock(mutex_);
    for (auto& card : cards_) {
        card->scope.arm();
    }
}

ScopeSettings PanelModel::settings() const {
    const std::lock_guard lock(mutex_);
    return settings_;
}

// takeBlock only stores values and leaves the scopes alone; they are handed the stream here, so
// new columns depend on regular calls.
void PanelModel::tick() {
    const std::lock_guard lock(mutex_);
    for (auto& card : cards_) {
        card->scope.advance(card->stream);
    }
}

// Writes one column as a flat array: first sample, gap flag, then least and greatest for each
// channel. With two channels, a column from sample 480 without a gap may read [480,0,-5,7,-3,2].
void PanelModel::putColumns(std::string& out, const Column& column, unsigned channels) const {
    out.push_back('[');
    putJsonInteger(out, column.firstSample);
    out.append(column.gap ? ",1" : ",0");
    for (unsigned channel = 0; channel < channels; ++channel) {
        out.push_back(',');
        putJsonInteger(out, column.least[channel]);
        out.push_back(',');
        putJsonInteger(out, column.greatest[channel]);
    }
    out.push_back(']');
}

// Returns the card's cached text unless it is 0.1 s old or a different capture has come in; a new
// capture is worked out at once so that its figures match the picture. The caller must hold mutex_
// and use the reference before the card's text is rebuilt.
const std::string& PanelModel::statisticsJson(Card& card, double now) {
    const auto& capture = card.scope.capture();
    const uint64_t captureNumber = capture ? capture->captureNumber : 0;
    if (card.statisticsAt >= 0 && now - card.statisticsAt < kStatisticsEvery &&
        captureNumber == card.statisticsCapture) {
        return card.statisticsJson;
    }
    card.statisticsAt = now;
    card.statisticsCapture = captureNumber;
    std::string& out = card.statisticsJson;
    out = "[";
    const auto statistics = card.scope.statistics();
    for (std::size_t c = 0; c < statistics.size(); ++c) {
        const ChannelStatistics& each = statistics[c];
        out.append(c > 0 ? ",[" : "[");
        // A channel without samples keeps its place as four nulls, so the page can still find
        // channels by index.
        if (each.samples == 0) {
            out.append("null,null,null,null]");
            continue;
        }
        putJsonInteger(out, each.least);
        out.push_back(',');
        putJsonInteger(out, each.greatest);
        out.push_back(',');
        putJsonNumber(out, each.mean);
        out.push_back(',');
        putJsonNumber(out, each.rms);
        out.push_back(']');
    }
    out.push_back(']');
    return out;
}

// Builds the text for one page and moves its cursor on while doing so. A text that does not reach
// the page is therefore not repeated: its columns come again only with a reset. Pages do not
// disturb each other, since what has been sent is kept in the cursor alone.
std::string PanelModel::update(PageCursor& cursor) {
    const std::lock_guard lock(mutex_);
    std::string out = "{\"time\":";
    const double now = secondsNow();
    putJsonNumber(out, now);
    // A settings change empties the page's memory of columns and captures. It also gives both
    // vectors one entry per card, which the indexing by i below depends on.
    const bool fresh = cursor.settingsSeen != settingsVersion_;
    if (fresh) {
        cursor.settingsSeen = settingsVersion_;
        cursor.nextColumn.assign(cards_.size(), 0);
        cursor.captureSeen.assign(cards_.size(), 0);
    }
    out.append(",\"newestBlockMs\":");
    putJsonInteger(out, newestBlockMs_);
    out.append(",\"settings\":");
    putJsonInteger(out, settingsVersion_);
    out.append(",\"cards\":[");
    const unsigned channels = settings_.channels;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Card& card = *cards_[i];
        const Scope& scope = card.scope;
        if (i > 0) {
            out.push_back(',');
        }
        out.append("{\"b\":");
        putJsonInteger(out, scope.samplesPerColumn());
        // Columns this page lacks; all of them when it fell behind the window.
        const bool reset = fresh || cursor.nextColumn[i] < scope.firstColumn();
        // With columns 100 to 179 in the window, a page that wants 150 next gets 150 to 179 and
        // adds them; one that wants 90 gets 100 to 179 with reset true and must drop what it has.
        const uint64_t from = reset ? scope.firstColumn() : cursor.nextColumn[i];
        out.append(reset ? ",\"reset\":true" : ",\"reset\":false");
        out.append(",\"cols\":[");
        const auto& columns = scope.runningColumns();
        for (uint64_t c = from; c < scope.endColumn(); ++c) {
            if (c > from) {
                out.push_back(',');
            }
            // The container starts at firstColumn, so the running column number has to be made
            // relative to it.
            putColumns(out, columns[c - scope.firstColumn()], channels);
        }
        out.push_back(']');
        cursor.nextColumn[i] = scope.endColumn();
        // A capture goes out whole, and once per number; 0 in captureSeen stands for none sent
        // yet.
        if (const auto& capture = scope.capture();
            capture && capture->captureNumber != cursor.captureSeen[i]) {
            cursor.captureSeen[i] = capture->captureNumber;
            out.append(R"(,"capture":{"number":)");
            putJsonInteger(out, capture->captureNumber);
            out.append(",\"trigger\":");
            if (capture->triggerSample) {
                putJsonInteger(out, *capture->triggerSample);
            } else {
                out.append("null");
            }
            out.append(",\"cols\":[");
            for (std::size_t c = 0; c < capture->columns.size(); ++c) {
                if (c > 0) {
                    out.push_back(',');
                }
                putColumns(out, capture->columns[c], channels);
            }
            out.append("]}");
        }
        out.append(",\"armed\":");
        out.append(scope.armed() ? "true" : "false");
        out.append(",\"stats\":");
        // The cache belongs to the card, not the page, so several pages asking within 0.1 s share
        // one calculation.
        out.append(statisticsJson(card, now));
        out.push_back('}');
    }
    out.append("],\"sensor\":[");
    if (cursor.sensorSeen > sensor_.size()) {
        cursor.sensorSeen = 0;
    }
    for (std::size_t r = cursor.sensorSeen; r < sensor_.size(); ++r) {
        const SensorReading& reading = sensor_[r];
        out.append(r > cursor.sensorSeen ? ",{\"t\":" : "{\"t\":");
        putJsonNumber(out, reading.secondsSinceStart);
        out.append(",\"name\":");
        putJsonString(out, reading.name);
        out.append(",\"result\":");
        putJsonInteger(out, reading.result);
        out.append(",\"values\":");
        putJsonIntegers(out, reading.values);
        out.append("}");
    }
    cursor.sensorSeen = sensor_.size();
    out.append("]}");
    return out;
}

// The caller must hold mutex_; it is not taken here, because cardsJson already has it.
void PanelModel::putCardsJson(std::string& out) {
    out.append("[");
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const Card& card = *cards_[i];
        out.append(i > 0 ? ",{" : "{");
        out.append("\"slot\":");
        putJsonInteger(out, card.slot);
        out.append(",\"identity\":");
        putJsonString(out, card.description.identity);
        out.append(",\"manufacturer\":");
        putJsonString(out, card.description.manufacturer);
        out.append(",\"product\":");
        putJsonString(out, card.description.product);
        out.append(",\"state\":");
        putJsonString(out, card.state);
        double rate = 0;
        // The rate is the slope between the oldest and the newest entry: 500 reports at 10 s and
        // 3500 at 13 s give 1000 a second. With fewer than two entries, or no time between them,
        // it reads 0.
        if (card.rateHistory.size() >= 2) {
            const auto& [t0, r0] = card.rateHistory.front();
            const auto& [t1, r1] = card.rateHistory.back();
            rate = t1 > t0 ? (r1 - r0) / (t1 - t0) : 0;
        }
        out.append(",\"reportRate\":");
        putJsonNumber(out, std::round(rate));
        out.append(",\"blocks\":");
        putJsonInteger(out, card.blocks);
        out.append(",\"values\":");
        putJsonInteger(out, card.values);
        out.append(",\"emptyPositions\":");
        putJsonInteger(out, card.emptyPositions);
        out.append(",\"result\":");
        putJsonInteger(out, card.lastResult);
        out.append(",\"info\":");
        putJsonIntegers(out, card.info);
        out.append(",\"tailWords\":");
        putJsonIntegers(out, card.tailWords);
        out.append(",\"tailBytes\":");
        putJsonIntegers(out, card.tailBytes);
        out.append("}");
    }
    out.append("]");
}

std::string PanelModel::cardsJson() {
    // Fetched before mutex_ is taken, because recordingJson locks recordingMutex_ and the two are
    // not to be held together. The recording part may thus be a moment older than the rest.
    std::string recording = recordingJson();
    const std::lock_guard lock(mutex_);
    std::string out = "{\"simulated\":";
    out.append(simulated_ ? "true" : "false");
    out.append(",\"count\":");
    putJsonInteger(out, count_);
    out.append(",\"cards\":");
    putCardsJson(out);
    out.append(",\"recording\":");
    out.append(recording);
    out.append(R"(,"settings":{"channels":)");
    putJsonInteger(out, settings_.channels);
    out.append(",\"window\":");
    putJsonNumber(out, settings_.windowSeconds);
    out.append(",\"rate\":");
    putJsonNumber(out, settings_.sampleRate);
    out.append(",\"columns\":");
    putJsonInteger(out, settings_.columns);
    out.append(R"(,"trigger":{"mode":)");
    putJsonString(out, triggerModeName(settings_.trigger.mode));
    out.append(",\"edge\":");
    putJsonString(out, settings_.trigger.edge == TriggerEdge::kRising ? "rising" : "falling");
    out.append(",\"channel\":");
    putJsonInteger(out, settings_.trigger.channel);
    out.append(",\"level\":");
    putJsonNumber(out, settings_.trigger.level);
    out.append(",\"pre\":");
    putJsonNumber(out, settings_.trigger.preTrigger);
    out.append("}}}");
    return out;
}

// Looks up one sample and where it came from. An unknown card or channel gives nothing, and so
// does a sample whose value the stream has dropped or not received yet.
std::optional<std::string> PanelModel::sampleJson(std::size_t index, unsigned channel,
                                                  uint64_t sample) {
    const std::lock_guard lock(mutex_);
    if (index >= cards_.size() || channel >= settings_.channels) {
        return std::nullopt;
    }
    const CardStream& stream = cards_[index]->stream;
    // Channels lie interleaved in the stream: with 4 channels, sample 10 of channel 3 is value 10
    // * 4 + 3 = 43.
    const uint64_t valueIndex = sample * settings_.channels + channel;
    if (valueIndex < stream.begin() || valueIndex >= stream.end()) {
        return std::nullopt;
    }
    const auto origin = stream.origin(valueIndex);
    std::string out = "{\"card\":";
    putJsonInteger(out, index);
    out.append(",\"channel\":");
    putJsonInteger(out, channel);
    out.append(",\"sample\":");
    putJsonInteger(out, sample);
    out.append(",\"time\":");
    putJsonNumber(out, static_cast<double>(sample) / settings_.sampleRate);
    out.append(",\"value\":");
    putJsonInteger(out, stream.value(valueIndex));
    out.append(",\"valueIndex\":");
    putJsonInteger(out, valueIndex);
    if (origin) {
        out.append(",\"block\":");
        putJsonInteger(out, origin->block);
        out.append(",\"position\":");
        putJsonInteger(out, origin->position);
    }
    out.append("}");
    return out;
}

// Copies the channel's newest samples under the lock, then works on the copy. With no whole sample
// kept, the answer is a valid object with 0 samples and an empty db list.
std::optional<std::string> PanelModel::spectrumJson(std::size_t index, unsigned channel,
                                                    WindowFunction function) {
    std::vector<double> samples;
    double rate = 0;
    {
        const std::lock_guard lock(mutex_);
        if (index >= cards_.size() || channel >= settings_.channels) {
            return std::nullopt;
        }
        const CardStream& stream = cards_[index]->stream;
        const unsigned channels = settings_.channels;
        const uint64_t whole = Scope::wholeSamples(stream, channels);
        const uint64_t first = Scope::firstWholeSample(stream, channels);
        // The shortest of what is kept, the window and 65536 decides, and is then cut to a power
        // of two: 50000 samples kept and a window of 30000 give 16384. As n is at most whole -
        // first, whole - n below cannot wrap.
        const uint64_t available = std::min<uint64_t>(whole - first, settings_.windowSamples());
        const std::size_t n = powerOfTwoBelow(
            static_cast<std::size_t>(std::min<uint64_t>(available, kMostSpectrumSamples)));
        samples.reserve(n);
        for (uint64_t s = whole - n; s < whole; ++s) {
            samples.push_back(static_cast<double>(stream.value(s * channels + channel)));
        }
        rate = settings_.sampleRate;
    }
    // The transform runs without the lock: reading goes on meanwhile.
    const Spectrum spectrum = computeSpectrum(samples, rate, function, kMostSpectrumPoints);
    std::string out = "{\"samples\":";
    putJsonInteger(out, samples.size());
    out.append(",\"binHertz\":");
    putJsonNumber(out, spectrum.binHertz);
    out.append(",\"window\":");
    putJsonString(out, windowFunctionName(function));
    out.append(",\"db\":[");
    for (std::size_t k = 0; k < spectrum.decibels.size(); ++k) {
        if (k > 0) {
            out.push_back(',');
        }
        // Two decimals keep the text short: -63.4567 is sent as -63.46.
        putJsonNumber(out, std::round(spectrum.decibels[k] * 100) / 100);
    }
    out.append("]}");
    return out;
}

// Writes the samples on view, one row each with a column per channel. The whole text is built
// under mutex_, because the rows read the ring directly and takeBlock could overwrite it
// meanwhile.
std::optional<std::string> PanelModel::windowCsv(std::size_t index) {
    const std::lock_guard lock(mutex_);
    if (index >= cards_.size()) {
        return std::nullopt;
    }
    const Card& card = *cards_[index];
    const CardStream& stream = card.stream;
    const unsigned channels = settings_.channels;
    uint64_t first = 0;
    uint64_t end = 0;
    const auto& capture = card.scope.capture();
    // With a trigger set and a capture at hand, the rows cover the capture; otherwise they cover
    // the newest window of the stream.
    if (settings_.trigger.mode != TriggerMode::kOff && capture && !capture->columns.empty()) {
        first = capture->columns.front().firstSample;
        end = capture->columns.back().firstSample + capture->columns.back().samples;
    } else {
        end = Scope::wholeSamples(stream, channels);
        const uint64_t window = settings_.windowSamples();
        first =
            std::max(Scope::firstWholeSample(stream, channels), end > window ? end - window : 0);
    }
    // A capture can be older than what the stream keeps. Its start then moves up to the first
    // whole sample kept, and if that lies at or past end, only the header line is returned.
    first = std::max(first, Scope::firstWholeSample(stream, channels));
    std::string out = "sample,time_s";
    for (unsigned channel = 0; channel < channels; ++channel) {
        out.append(",channel_");
        putJsonInteger(out, channel);
    }
    out.push_back('\n');
    for (uint64_t s = first; s < end; ++s) {
        putJsonInteger(out, s);
        out.push_back(',');
        putJsonNumber(out, static_cast<double>(s) / settings_.sampleRate);
        for (unsigned channel = 0; channel < channels; ++channel) {
            out.push_back(',');
            putJsonInteger(out, stream.value(s * channels + channel));
        }
        out.push_back('\n');
    }
    return out;
}

// Returns nothing on success and the message for the user on failure, the reverse of the JSON
// methods above. recording_ is set last, so a failure to open the file or write the header leaves
// no recording behind.
std::optional<std::string> PanelModel::startRecording(const std::string& path,
                                                      const std::string& format) {
    const auto parsed = cli::parseFormat(format);
    if (!parsed) {
        return "the format is csv-wide, csv-long or json-lines, not '" + format + "'";
    }
    const std::lock_guard lock(recordingMutex_);
    if (recording_) {
        return "a recording is running already: stop it first";
    }
    std::error_code error;
    // With the error code, exists does not throw; a path it cannot examine counts as absent and
    // goes on to the opening of the output.
    if (std::filesystem::exists(path, error)) {
        return "the file exists already: give another name";
    }
    auto recording = std::make_unique<Recording>();
    recording->path = path;
    recording->name = std::filesystem::path(path).filename().string();
    try {
        recording->output = std::make_unique<cli::Output>(path);
    } catch (const cli::CliError& failure) {
        return failure.what();
    }
    recording->formatter =
        std::make_unique<cli::RowFormatter>(*parsed, cli::valuesWritable(count_));
    // takeBlock raises the counter before using it, so starting from 0 gives each card's first
    // block number 1.
    recording->blocks.assign(cards_.size(), 0);
    // mutex_ is not needed for this: description is filled in when the card is built and only read
    // afterwards.
    for (const auto& card : cards_) {
        recording->cardTexts.push_back(recording->formatter->cardText(card->description.identity));
    }
    recording->start = std::chrono::steady_clock::now();
    recording->startMicros = cli::steadyMicros();
    const std::string header = recording->formatter->header();
    recording->bytes = header.size();
    try {
        recording->output->take(header);
    } catch (const cli::CliError& failure) {
        return failure.what();
    }
    recording_ = std::move(recording);
    return std::nullopt;
}

// Does nothing without a recording, so the destructor can call it at any time. The recording is
// dropped even when finish fails, which makes room for a new one.
void PanelModel::stopRecording() {
    const std::lock_guard lock(recordingMutex_);
    if (!recording_) {
        return;
    }
    try {
        recording_->output->finish();
    } catch (const cli::CliError&) {
        // The file keeps its whole rows; the page saw the error already.
    }
    recording_.reset();
}

// The result goes unquoted into cardsJson, so the word null stands there as a JSON null when
// nothing is being recorded. An empty error means that writing still goes on.
std::string PanelModel::recordingJson() {
    const std::lock_guard lock(recordingMutex_);
    if (!recording_) {
        return "null";
    }
    std::string out = "{\"name\":";
    putJsonString(out, recording_->name);
    out.append(",\"bytes\":");
    putJsonInteger(out, recording_->bytes);
    out.append(",\"seconds\":");
    putJsonNumber(
        out, std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_->start)
                 .count());
    out.append(",\"error\":");
    putJsonString(out, recording_->error);
    out.append("}");
    return out;
}

}  // namespace vorlan::panel
