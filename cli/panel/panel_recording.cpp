#include "panel_recording.hpp"

#include <filesystem>
#include <system_error>

#include "count_rule.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"
#include "row_recording.hpp"

namespace vorlan::panel {

PanelRecording::PanelRecording(cli::RunSession& session, std::vector<cli::RecordedCard> cards,
                               uint32_t count, cli::StopSignals& signals)
    : session_(session), cards_(std::move(cards)), count_(count), signals_(signals) {}

PanelRecording::~PanelRecording() {
    stop();
}

std::optional<std::string> PanelRecording::start(const std::string& path,
                                                 const std::string& format) {
    const auto parsed = cli::parseFormat(format);
    if (!parsed) {
        return "the format is csv-wide, csv-long or json-lines, not '" + format + "'";
    }
    const std::lock_guard lock(mutex_);
    if (recorder_) {
        return "a recording is running already: stop it first";
    }
    std::error_code error;
    if (std::filesystem::exists(cli::platform::pathFromText(path), error)) {
        return "the file exists already: give another name";
    }
    std::unique_ptr<cli::Output> output;
    try {
        output = std::make_unique<cli::Output>(path);
    } catch (const cli::CliError& failure) {
        return failure.what();
    }
    output_ = std::move(output);
    recorder_ = std::make_unique<cli::Recorder>(std::make_unique<cli::RowRecording>(
        *parsed, cli::valuesWritable(count_), cards_, *output_));
    name_ = cli::platform::textFromPath(cli::platform::pathFromText(path).filename());
    started_ = std::chrono::steady_clock::now();
    signals_.hold(*output_);
    session_.attach(*recorder_);
    return std::nullopt;
}

void PanelRecording::endLocked(bool detach) {
    if (!recorder_) {
        return;
    }
    if (detach) {
        session_.detach(*recorder_);
    }
    recorder_->finish();
    signals_.release(*output_);
    recorder_.reset();
    output_.reset();
}

void PanelRecording::stop() {
    const std::lock_guard lock(mutex_);
    endLocked(true);
}

void PanelRecording::finish() {
    const std::lock_guard lock(mutex_);
    endLocked(false);
}

std::string PanelRecording::json() {
    const std::lock_guard lock(mutex_);
    if (!recorder_) {
        return "null";
    }
    // The recorder is written in the run's thread under the session's lock.
    const auto [bytes, error] = session_.inspect([&](const cli::Run&) {
        return std::pair(recorder_->bytes(), recorder_->error()
                                                 ? std::string(recorder_->error()->what())
                                                 : std::string());
    });
    std::string out = "{\"name\":";
    putJsonString(out, name_);
    out.append(",\"bytes\":");
    putJsonInteger(out, bytes);
    out.append(",\"seconds\":");
    putJsonNumber(
        out, std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
    out.append(",\"error\":");
    putJsonString(out, error);
    out.append("}");
    return out;
}

}  // namespace vorlan::panel
