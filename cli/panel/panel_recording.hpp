// A recording started from the page: the run's recorder (recorder.hpp)
// attached to the run while it lasts, writing one file in the record
// folder in one of record's formats. It is the same recorder as record's:
// the file starts at elapsed_s 0 with block 1 of each card, gaps are timed
// on the run's clock, a card still gone when the recording stops gets its
// gap row, and a second Ctrl-C writes out what was taken before the tool
// ends (an HDF5 file stays as its last flush left it, as a killed run's
// does: hdf5_recording.hpp).
#ifndef VORLAN_PANEL_PANEL_RECORDING_HPP
#define VORLAN_PANEL_PANEL_RECORDING_HPP

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output.hpp"
#include "platform/files.hpp"
#include "recorder.hpp"
#include "run_session.hpp"
#include "stop_signals.hpp"

namespace vorlan::panel {

class PanelRecording {
  public:
    // folder: where recordings go. It is opened here and kept open, and
    // each file is created in it when its recording starts, as a new file
    // only: a name that is taken (by a file, or a symbolic link even one
    // that leads nowhere) is refused, never followed, emptied or shared
    // with another panel.
    PanelRecording(cli::RunSession& session, std::vector<cli::RecordedCard> cards, uint32_t count,
                   cli::StopSignals& signals, const std::filesystem::path& folder);
    PanelRecording(const PanelRecording&) = delete;
    PanelRecording& operator=(const PanelRecording&) = delete;
    ~PanelRecording();  // stops a recording that still runs

    // Starts recording into name (a plain file name, new in the folder) in
    // format; an error text, or nothing when it started.
    std::optional<std::string> start(const std::string& name, const std::string& format);
    void stop();
    // After the run ended (it gave the recording its last gaps): closes
    // the file.
    void finish();
    // The recording as the page shows it, "null" when none runs.
    std::string json();

  private:
    void endLocked(bool detach);  // with mutex_ held

    cli::RunSession& session_;
    std::vector<cli::RecordedCard> cards_;
    uint32_t count_;
    cli::StopSignals& signals_;
    cli::platform::Folder folder_;
    std::mutex mutex_;  // taken before the session's lock when both are
    std::string name_;
    std::unique_ptr<cli::Output> output_;  // the row formats'
    int hdf5Fd_ = -1;  // hdf5: the file as it was made, kept open while HDF5 writes it
    std::unique_ptr<cli::Recorder> recorder_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace vorlan::panel

#endif
