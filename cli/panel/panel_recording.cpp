#include "panel_recording.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "count_rule.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"
#include "row_recording.hpp"

namespace vorlan::panel {

PanelRecording::PanelRecording(cli::RunSession& session, std::vector<cli::RecordedCard> cards,
                               uint32_t count, cli::StopSignals& signals,
                               const std::filesystem::path& folder)
    : session_(session),
      cards_(std::move(cards)),
      count_(count),
      signals_(signals),
      folder_(cli::platform::openFolder(folder)) {}

PanelRecording::~PanelRecording() {
    stop();
    cli::platform::closeFolder(folder_);
}

std::optional<std::string> PanelRecording::start(const std::string& name,
                                                 const std::string& format) {
    const auto parsed = cli::parseFormat(format);
    if (!parsed) {
        return "the format is csv-wide, csv-long or json-lines, not '" + format + "'";
    }
    const std::lock_guard lock(mutex_);
    if (recorder_) {
        return "a recording is running already: stop it first";
    }
    if (folder_.fd < 0) {
        return "the recording folder " + cli::platform::textFromPath(folder_.path) +
               " cannot be opened";
    }
    // Checked and created in one step, relative to the folder as it was
    // opened: nothing planted between a check and the opening is followed.
    const int fd = cli::platform::createNewIn(folder_, name, false);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) {
            return "the name '" + name +
                   "' is taken in the recording folder (by a file or a link): give another name";
        }
        return "cannot create '" + name + "' in the recording folder: " + std::strerror(error);
    }
    output_ = std::make_unique<cli::Output>(
        fd, cli::platform::textFromPath(folder_.path / cli::platform::pathFromText(name)));
    recorder_ = std::make_unique<cli::Recorder>(std::make_unique<cli::RowRecording>(
        *parsed, cli::valuesWritable(count_), cards_, *output_));
    name_ = name;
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
