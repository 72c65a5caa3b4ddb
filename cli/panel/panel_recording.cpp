#include "panel_recording.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "channel_layout.hpp"
#include "count_rule.hpp"
#include "description_file.hpp"
#include "hdf5_recording.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"
#include "rotating_recording.hpp"
#include "row_format.hpp"
#include "row_recording.hpp"
#include "steady_clock.hpp"

namespace vorlan::panel {

PanelRecording::PanelRecording(cli::RunSession& session, std::vector<cli::RecordedCard> cards,
                               uint32_t count, cli::StopSignals& signals,
                               const std::filesystem::path& folder, cli::ChannelLayout layout)
    : session_(session),
      cards_(std::move(cards)),
      count_(count),
      layout_(std::move(layout)),
      signals_(signals),
      folder_(cli::platform::openFolder(folder)) {}

PanelRecording::~PanelRecording() {
    stop();
    cli::platform::closeFolder(folder_);
}

std::optional<std::string> PanelRecording::start(const std::string& name,
                                                 const std::string& format) {
    const auto parsed = cli::parseFormat(format);
    const bool hdf5 = format == cli::kHdf5FormatName;
    if (!parsed && !hdf5) {
        return "the format is csv-wide, csv-long, json-lines or hdf5, not '" + format + "'";
    }
    if (hdf5 && !cli::hdf5Built()) {
        return cli::kNoHdf5;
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
    const std::string shown =
        cli::platform::textFromPath(folder_.path / cli::platform::pathFromText(name));
    if (hdf5) {
        // HDF5 opens files by path only. It is given the file just made
        // (empty, ours) through the descriptor kept open, never the name
        // in the folder, which a link planted meanwhile could turn
        // elsewhere; it empties that file and writes it.
        std::string path = cli::platform::pathOfOpenFile(fd);
        int kept = fd;
        if (path.empty()) {
            // Windows has no path that opens a handle: HDF5 gets the name
            // of the file just made new and empties it. A link planted at
            // that name in the moment between takes a privilege there
            // that a user of a shared machine does not have.
            cli::platform::closeFile(fd);
            kept = -1;
            path = shown;
        }
        try {
            recorder_ = std::make_unique<cli::Recorder>(
                cli::makeHdf5Recording(path, description(), true, shown));
        } catch (const cli::CliError& error) {
            if (kept >= 0) {
                cli::platform::closeFile(kept);
            }
            return error.what();
        }
        hdf5Fd_ = kept;
    } else {
        // The description beside it is made with it (its name is then
        // ours) and written at the first block, whose return is the
        // recording's start in UTC.
        const std::string described = cli::descriptionPath(name);
        const int descriptionFd = cli::platform::createNewIn(folder_, described, false);
        if (descriptionFd < 0) {
            const int error = errno;
            cli::platform::closeFile(fd);
            cli::platform::removeIn(folder_, name);
            if (error == EEXIST) {
                return "the name '" + described +
                       "' (the recording's description) is taken in the recording folder: give "
                       "another name";
            }
            return "cannot create '" + described +
                   "' in the recording folder: " + std::strerror(error);
        }
        descriptionFd_ = descriptionFd;
        output_ = std::make_unique<cli::Output>(fd, shown);
        const cli::Format rows = *parsed;
        const std::size_t widest = cli::valuesWritable(count_);
        // Written once, at the first block; a recording without one leaves
        // an empty description, as its file is empty.
        recorder_ = std::make_unique<cli::Recorder>(std::make_unique<cli::RotatingRecording>(
            description(), cli::RotationPlan{},
            [this, rows, widest, shown](const cli::RecordingDescription& piece) {
                const std::string text = cli::descriptionJson(
                    piece, cli::formatName(rows), cli::RowFormatter(rows, widest).columns());
                writeDescription(text, shown + ".json");
                return std::unique_ptr<cli::RecordingFormat>(
                    std::make_unique<cli::RowRecording>(rows, widest, cards_, *output_));
            }));
        signals_.hold(*output_);
    }
    name_ = name;
    started_ = std::chrono::steady_clock::now();
    session_.attach(*recorder_);
    return std::nullopt;
}

cli::RecordingDescription PanelRecording::description() const {
    cli::RecordingDescription description;
    description.cards = cards_;
    description.count = count_;
    description.layout = layout_;
    description.version = VORLAN_VERSION_STRING;
    description.startUtcMicros = cli::utcMicrosNow();
    return description;
}

void PanelRecording::writeDescription(const std::string& text, const std::string& shown) {
    std::size_t done = 0;
    while (done < text.size()) {
        const long long wrote =
            cli::platform::writeSome(descriptionFd_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            throw cli::CliError(cli::kExitOutputFailed,
                                "cannot write " + shown + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void PanelRecording::endLocked(bool detach) {
    if (!recorder_) {
        return;
    }
    if (detach) {
        session_.detach(*recorder_);
    }
    recorder_->finish();
    if (output_) {
        signals_.release(*output_);
    }
    recorder_.reset();
    output_.reset();
    if (hdf5Fd_ >= 0) {
        cli::platform::closeFile(hdf5Fd_);
        hdf5Fd_ = -1;
    }
    if (descriptionFd_ >= 0) {
        cli::platform::closeFile(descriptionFd_);
        descriptionFd_ = -1;
    }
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
