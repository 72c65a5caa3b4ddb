// The panel's views as JSON (and one as CSV): what a page is sent.
#include <algorithm>
#include <cmath>

#include "hdf5_recording.hpp"
#include "json_text.hpp"
#include "panel_model.hpp"
#include "row_format.hpp"
#include "seconds_text.hpp"
#include "sensor_format.hpp"
#include "settings_request.hpp"
#include "steady_clock.hpp"

namespace vorlan::panel {

namespace {

// The statistics a page is sent change this often at most: a reading for
// the eye, and the dearest part of an update with many cards.
constexpr double kStatisticsEvery = 0.1;

// A card's state in words for the card table.
std::string stateWords(cli::CardHealth health, uint64_t lastedMicros, int exitCode) {
    // Worked out before the switch because the silent, failing and gone texts all need it.
    const std::string lasted = cli::secondsText(lastedMicros, 0) + " s";
    switch (health) {
        case cli::CardHealth::kOpening:
            return "opening";
        case cli::CardHealth::kReading:
            return "reading";
        case cli::CardHealth::kSilent:
            return "silent for " + lasted;
        case cli::CardHealth::kFailing:
            return "its reads fail (for " + lasted + "); called again once a second";
        case cli::CardHealth::kGone:
            return "gone for " + lasted + ": looking for it once a second";
        case cli::CardHealth::kRestarting:
            return "its reader ended (exit code " + std::to_string(exitCode) +
                   "): starting it again";
        case cli::CardHealth::kEnded:
            return "its reader ended (exit code " + std::to_string(exitCode) +
                   ") for good: no more blocks in this run";
    }
    // Reached only when the state holds a value that no case names. There is no default label
    // above, so a compiler that warns about missing enumerators can still point at a new state.
    return "";
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
    // Text without these characters goes out unchanged, and so does an empty name.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is written twice, so a"b becomes "a""b" and a reader
        // doesn't take the inner quote for the end of the field.
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace

// Writes one column as a flat array: first sample, gap flag (1 or 0), start and end seconds, then
// a least and greatest pair per channel. Channel c's pair therefore sits at positions 4 + 2c and 5
// + 2c. Running columns and captures both go through here, so a change of this order changes both
// for the page.
void PanelModel::putColumns(std::string& out, const Column& column, unsigned channels) const {
    out.push_back('[');
    putJsonInteger(out, column.firstSample);
    out.append(column.gap ? ",1," : ",0,");
    putJsonSeconds(out, column.seconds);
    out.push_back(',');
    putJsonSeconds(out, column.lastSeconds);
    for (unsigned channel = 0; channel < channels; ++channel) {
        out.push_back(',');
        putJsonInteger(out, column.least[channel]);
        out.push_back(',');
        putJsonInteger(out, column.greatest[channel]);
    }
    out.push_back(']');
}

// Returns a reference to text kept in the card, not in the page's cursor, so several pages share
// one calculation. The next rebuild overwrites that text: update() calls this with the lock held
// and appends the result at once.
const std::string& PanelModel::statisticsJson(Card& card, double now) {
    const auto& capture = card.scope.capture();
    // Zero stands for "no capture", which works as long as real captures are numbered from 1
    // upwards.
    const uint64_t captureNumber = capture ? capture->captureNumber : 0;
    // A negative statisticsAt means nothing has been worked out yet. Text made at 5.00 s is reused
    // at 5.05 s and made again at 5.12 s, but a new capture number forces a rebuild at once, so a
    // page doesn't get a new capture with the old figures.
    if (card.statisticsAt >= 0 && now - card.statisticsAt < kStatisticsEvery &&
        captureNumber == card.statisticsCapture) {
        return card.statisticsJson;
    }
    card.statisticsAt = now;
    card.statisticsCapture = captureNumber;
    // An alias of the cached text: what is appended below is what later calls return. Assigning
    // "[" first drops the previous figures.
    std::string& out = card.statisticsJson;
    out = "[";
    const auto statistics = card.scope.statistics();
    for (std::size_t c = 0; c < statistics.size(); ++c) {
        const ChannelStatistics& each = statistics[c];
        out.append(c > 0 ? ",[" : "[");
        // A channel without samples still takes four places, so each channel's entry has the same
        // shape and stays at its own index.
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

// Builds what this page hasn't been sent yet and moves its cursor past it. The cursor advances as
// the text is built, so a caller that drops the returned text loses that part for the page. The
// lock is held throughout, which keeps the cards, markers and sensor readings of one update
// consistent with each other.
std::string PanelModel::update(PageCursor& cursor) {
    const std::lock_guard lock(mutex_);
    std::string out = "{\"time\":";
    const double now = secondsNow();
    putJsonNumber(out, now);
    // New settings make the page's old column and capture positions meaningless, so both start
    // over. The two vectors get their size only here: a change in the number of cards has to come
    // with a new settingsVersion_, or the indexing by card below would run past them.
    const bool fresh = cursor.settingsSeen != settingsVersion_;
    if (fresh) {
        cursor.settingsSeen = settingsVersion_;
        cursor.nextColumn.assign(cards_.size(), 0);
        cursor.captureSeen.assign(cards_.size(), 0);
    }
    out.append(",\"newestBlockMs\":");
    putJsonInteger(out, newestBlockMs_);
    // The run's clock where the newest block of any card ended: every
    // live plot's time axis ends there.
    out.append(",\"runSeconds\":");
    putJsonSeconds(out, newestSeconds_);
    out.append(",\"markers\":[");
    // Markers are numbered from the first one ever placed, while markers_ holds just the latest.
    // With 120 placed and 100 kept, firstKept is 20 and marker 25 is found at index 5.
    const uint64_t firstKept = markerCount_ - markers_.size();
    // A page that fell behind starts at the oldest marker still kept. If it had seen 10 and
    // firstKept is 20, markers 10 to 19 are skipped rather than read from before the front.
    for (uint64_t m = std::max(cursor.markersSeen, firstKept); m < markerCount_; ++m) {
        const PanelMarker& marker = markers_[static_cast<std::size_t>(m - firstKept)];
        out.append(m > std::max(cursor.markersSeen, firstKept) ? ",{\"t\":" : "{\"t\":");
        putJsonSeconds(out, marker.seconds);
        out.append(",\"text\":");
        putJsonString(out, marker.text);
        out.append(",\"source\":");
        putJsonString(out, marker.source);
        out.push_back('}');
    }
    // Set to the total ever placed, not to the number sent, so skipped markers aren't looked for
    // again.
    cursor.markersSeen = markerCount_;
    out.push_back(']');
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
        // Suppose the scope keeps columns 100 to 252. A page whose next column is 250 gets 250,
        // 251 and 252; one whose next column is 90 gets all of them with reset true, which tells
        // it not to join them to what it has.
        const uint64_t from = reset ? scope.firstColumn() : cursor.nextColumn[i];
        out.append(reset ? ",\"reset\":true" : ",\"reset\":false");
        out.append(",\"cols\":[");
        const auto& columns = scope.runningColumns();
        // When nothing is new the loop doesn't run and "cols" is an empty array.
        for (uint64_t c = from; c < scope.endColumn(); ++c) {
            if (c > from) {
                out.push_back(',');
            }
            // Column numbers keep counting while old columns drop out, so the index is taken
            // relative to the first one kept.
            putColumns(out, columns[c - scope.firstColumn()], channels);
        }
        out.push_back(']');
        cursor.nextColumn[i] = scope.endColumn();
        // A capture is sent once to each page and the key is left out otherwise. The page has to
        // keep the last capture it received.
        if (const auto& capture = scope.capture();
            capture && capture->captureNumber != cursor.captureSeen[i]) {
            cursor.captureSeen[i] = capture->captureNumber;
            out.append(R"(,"capture":{"number":)");
            putJsonInteger(out, capture->captureNumber);
            out.append(",\"end\":");
            // One past the capture's last sample: a last column that starts at 4000 and holds 50
            // samples gives 4050. A capture without columns gives 0, because back() may not be
            // called on an empty container.
            putJsonInteger(out, capture->columns.empty() ? 0
                                                         : capture->columns.back().firstSample +
                                                               capture->columns.back().samples);
            out.append(",\"trigger\":");
            // A capture can exist without a trigger sample; null tells the page so, where 0 would
            // look like a real sample number.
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
        out.append(statisticsJson(card, now));
        out.push_back('}');
    }
    out.append("],\"sensor\":[");
    // The list is shorter than what this page has seen, so it was started anew and is sent from
    // its beginning.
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
        // In its units, as `vorlan sensor` says it.
        cli::SensorName name{};
        // At most size - 1 characters are copied into the zeroed array, so the text stays
        // terminated. A longer name is cut for the formatted text only; the "name" field above
        // carries it whole.
        std::copy_n(reading.name.begin(), std::min(reading.name.size(), name.size() - 1),
                    name.begin());
        // Zeroed first, so places the reading doesn't fill are 0 when the text is formatted.
        cli::SensorValues values{};
        std::copy(reading.values.begin(), reading.values.end(), values.begin());
        out.append(",\"text\":");
        putJsonString(out, cli::formatSensor(name, values, false));
        out.append("}");
    }
    cursor.sensorSeen = sensor_.size();
    out.append("]}");
    return out;
}

// Takes no lock itself: cardsJson() calls it with mutex_ already held, and locking again here
// would be wrong.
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
        const uint64_t now = cli::steadyMicros();
        // The times are unsigned, so a state change stamped later than now would wrap to a huge
        // duration; it counts as 0 instead.
        const uint64_t lasted = now > card.healthSince ? now - card.healthSince : 0;
        out.append(",\"state\":");
        putJsonString(out, cli::healthName(card.health));
        out.append(",\"stateText\":");
        putJsonString(out, stateWords(card.health, lasted, card.exitCode));
        out.append(",\"stateSeconds\":");
        // Rounded to a tenth of a second: 12,340,000 microseconds give 123.4, then 123, then 12.3.
        putJsonNumber(out, std::round(static_cast<double>(lasted) / 1e5) / 10);
        double rate = 0;
        // A card whose reads fail still has its measured rate shown. In the other states the rate
        // is sent as 0, whatever card.rate would answer.
        const bool sending =
            card.health == cli::CardHealth::kReading || card.health == cli::CardHealth::kFailing;
        if (sending) {
            rate = card.rate.perSecond();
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

// The recording text is put in as it stands, without quoting, so the caller must pass a complete
// JSON value. The rest is read under one lock, so the cards and settings belong together.
std::string PanelModel::cardsJson(const std::string& recording) {
    const std::lock_guard lock(mutex_);
    std::string out = "{\"simulated\":";
    out.append(simulated_ ? "true" : "false");
    out.append(",\"count\":");
    putJsonInteger(out, count_);
    out.append(",\"cards\":");
    putCardsJson(out);
    out.append(",\"recording\":");
    out.append(recording);
    // The formats a recording from the page takes, the default first: the
    // page's choice is built from this list alone.
    out.append(",\"formats\":[");
    bool first = true;
    for (const std::string_view name : cli::kRecordingFormatNames) {
        // A build without HDF5 leaves that name out, so the page can't offer a format this program
        // is unable to write.
        if (name == cli::kHdf5FormatName && !cli::hdf5Built()) {
            continue;
        }
        if (!first) {
            out.push_back(',');
        }
        // Cleared only after a name passes the check above. Going by position in the list instead
        // would put a comma in front if the first name were skipped.
        first = false;
        putJsonString(out, name);
    }
    out.push_back(']');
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
    // Closes the trigger and then the settings object, so "layout" and "ranges" stand beside
    // "settings" and not inside it.
    out.append("}},\"layout\":");
    // Null when no layout was named, even though layout_ itself exists.
    out.append(layoutNamed_ ? cli::layoutJson(layout_) : "null");
    out.append(",\"ranges\":");
    out.append(settingRangesJson(settings_));
    out.append("}");
    return out;
}

// Looks up a single value by card, channel and sample number. Gives nothing when the card or
// channel doesn't exist or when the stream doesn't hold that value, so a caller can't mistake a
// missing value for a 0.
std::optional<std::string> PanelModel::sampleJson(std::size_t index, unsigned channel,
                                                  uint64_t sample) {
    const std::lock_guard lock(mutex_);
    if (index >= cards_.size() || channel >= settings_.channels) {
        return std::nullopt;
    }
    const CardStream& stream = cards_[index]->stream;
    // The stream holds the channels interleaved, one value of each per sample. With 8 channels,
    // channel 3 of sample 1000 is value 8003.
    const uint64_t valueIndex = sample * settings_.channels + channel;
    // The stream holds values from begin() up to but not including end(); older ones may have
    // dropped out and later ones haven't arrived.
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
    // Asks for the time of the sample's first value, so all channels of a sample show the same
    // time. When the stream has no time for it, the nominal rate serves: sample 500 at 1000
    // samples a second gives 0.5 s.
    putJsonSeconds(out, stream.secondsOf(sample * settings_.channels)
                            .value_or(static_cast<double>(sample) / settings_.sampleRate));
    out.append(",\"value\":");
    putJsonInteger(out, stream.value(valueIndex));
    out.append(",\"valueIndex\":");
    putJsonInteger(out, valueIndex);
    // The two origin fields are left out together when the stream can't say which block the value
    // came from.
    if (origin) {
        out.append(",\"block\":");
        putJsonInteger(out, origin->block);
        out.append(",\"position\":");
        putJsonInteger(out, origin->position);
    }
    out.append("}");
    return out;
}

// Copies the newest samples of one channel under the lock and transforms the copy afterwards.
// Gives nothing for a card or channel that doesn't exist.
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
        // Limited both by what the stream still holds and by the window that is set, so the
        // spectrum doesn't reach further back than the window.
        const uint64_t available = std::min<uint64_t>(whole - first, settings_.windowSamples());
        // The length actually transformed. It must not exceed what is available, since the loop
        // below counts back n samples from the newest whole one.
        const std::size_t n = spectrumLength(available);
        samples.reserve(n);
        // Ends at the last sample that has a value for every channel; a sample still arriving
        // isn't touched. With n at 0 nothing is copied.
        for (uint64_t s = whole - n; s < whole; ++s) {
            samples.push_back(static_cast<double>(stream.value(s * channels + channel)));
        }
        // Copied along with the samples, because the settings may change once the lock is
        // released.
        rate = settings_.sampleRate;
    }
    // The transform runs without the lock: reading goes on meanwhile.
    const Spectrum spectrum = computeSpectrum(samples, rate, function);
    std::string out = "{\"samples\":";
    // The number of samples used, which can be smaller than the window.
    putJsonInteger(out, samples.size());
    out.append(",\"binHertz\":");
    putJsonNumber(out, spectrum.binHertz);
    out.append(",\"peakHertz\":");
    putJsonNumber(out, spectrum.peakHertz);
    out.append(",\"peakDb\":");
    // Two decimals keep the text short: -73.4567 becomes -7346 and then -73.46. The levels below
    // are rounded the same way.
    putJsonNumber(out, std::round(spectrum.peakDecibels * 100) / 100);
    out.append(",\"window\":");
    putJsonString(out, windowFunctionName(function));
    out.append(",\"db\":[");
    for (std::size_t k = 0; k < spectrum.decibels.size(); ++k) {
        if (k > 0) {
            out.push_back(',');
        }
        putJsonNumber(out, std::round(spectrum.decibels[k] * 100) / 100);
    }
    out.append("]}");
    return out;
}

// Chooses the samples in this order: the span asked for, else the last capture while a trigger
// mode is on, else the newest window. A span runs from its first sample up to but not including
// its last. Gives nothing for an unknown card or a span that can't be met in full.
std::optional<std::string> PanelModel::windowCsv(std::size_t index,
                                                 std::optional<SampleSpan> span) {
    // The values are copied under the lock (a few milliseconds for a 60 s
    // window) and written out after it, so that a page asking for many
    // windows at once never holds up the run's thread for long.
    std::vector<int32_t> values;
    std::vector<double> times;  // each sample's, on the run's clock
    std::vector<std::string> names;
    bool named = false;
    uint64_t first = 0;
    unsigned channels = 0;
    double rate = 0;
    {
        const std::lock_guard lock(mutex_);
        // The names are copied too, since the header is written after the lock is released and the
        // layout could change by then.
        named = layoutNamed_;
        for (const cli::ChannelInfo& entry : layout_.channels) {
            names.push_back(entry.name);
        }
        if (index >= cards_.size()) {
            return std::nullopt;
        }
        const Card& card = *cards_[index];
        const CardStream& stream = card.stream;
        channels = settings_.channels;
        rate = settings_.sampleRate;
        uint64_t end = 0;
        const auto& capture = card.scope.capture();
        if (span) {
            // A requested span is all or nothing: if its start has dropped out of the stream or
            // its end hasn't arrived, it is refused rather than shortened without notice.
            if (span->to <= span->from || span->from < Scope::firstWholeSample(stream, channels) ||
                span->to > Scope::wholeSamples(stream, channels)) {
                return std::nullopt;
            }
            first = span->from;
            end = span->to;
        } else if (settings_.trigger.mode != TriggerMode::kOff && capture &&
                   !capture->columns.empty()) {
            // Covers the capture from its first column's first sample to just past its last
            // column's last one.
            first = capture->columns.front().firstSample;
            end = capture->columns.back().firstSample + capture->columns.back().samples;
        } else {
            end = Scope::wholeSamples(stream, channels);
            const uint64_t window = settings_.windowSamples();
            // The inner test keeps the unsigned subtraction from wrapping: with 300 samples and a
            // window of 1000 the start is 0, not a huge number.
            first = std::max(Scope::firstWholeSample(stream, channels),
                             end > window ? end - window : 0);
        }
        // A capture can outlive its samples in the stream, so its start is moved up to the oldest
        // whole sample still held.
        first = std::max(first, Scope::firstWholeSample(stream, channels));
        // If the whole capture has dropped out, the end now lies before the start. Raising it
        // gives a table with only its header, and keeps the lengths below from wrapping.
        end = std::max(end, first);
        values.reserve(static_cast<std::size_t>((end - first) * channels));
        // Whole samples only, in stream order, so the copy is interleaved the same way and begins
        // with channel 0.
        for (uint64_t v = first * channels; v < end * channels; ++v) {
            values.push_back(stream.value(v));
        }
        times.reserve(static_cast<std::size_t>(end - first));
        for (uint64_t sample = first; sample < end; ++sample) {
            times.push_back(
                stream.secondsOf(sample * channels).value_or(static_cast<double>(sample) / rate));
        }
    }
    // The card's raw integers, as recorded: a layout's channel is named
    // by it, "_raw" says its values are not scaled.
    std::string out = "sample,time_s";
    for (unsigned channel = 0; channel < channels; ++channel) {
        // A layout may name fewer channels than are set; the remaining ones get channel_ and their
        // number, as do all of them without a layout.
        if (named && channel < names.size()) {
            out.push_back(',');
            out.append(csvField(names[channel] + "_raw"));
        } else {
            out.append(",channel_");
            putJsonInteger(out, channel);
        }
    }
    out.push_back('\n');
    // Guards the division when no channels are set; the table then has no rows.
    const uint64_t samples = channels > 0 ? values.size() / channels : 0;
    for (uint64_t s = 0; s < samples; ++s) {
        // The sample's number in the stream, not its row, so it can be used again in a span or a
        // single-sample request.
        putJsonInteger(out, first + s);
        out.push_back(',');
        putJsonSeconds(out, times[static_cast<std::size_t>(s)]);
        for (unsigned channel = 0; channel < channels; ++channel) {
            out.push_back(',');
            // Row s starts at s * channels in the copy: with 8 channels, row 2 and channel 3 read
            // entry 19.
            putJsonInteger(out, values[static_cast<std::size_t>(s * channels + channel)]);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace vorlan::panel
