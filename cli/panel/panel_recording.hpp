// A recording started from the page: the run's recorder (recorder.hpp)
// attached to the run while it lasts, writing one file in the record
// folder in one of record's formats. It is the same recorder as record's:
// the file starts at elapsed_s 0 with block 1 of each card, gaps are timed
// on the run's clock, a card still gone when the recording stops gets its
// gap row, and a second Ctrl-C writes out what was taken before the tool
// ends.
#ifndef VORLAN_PANEL_PANEL_RECORDING_HPP
#define VORLAN_PANEL_PANEL_RECORDING_HPP

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output.hpp"
#include "recorder.hpp"
#include "run_session.hpp"
#include "stop_signals.hpp"

namespace vorlan::panel {

class PanelRecording {
  public:
    PanelRecording(cli::RunSession& session, std::vector<cli::RecordedCard> cards, uint32_t count,
                   cli::StopSignals& signals);
    PanelRecording(const PanelRecording&) = delete;
    PanelRecording& operator=(const PanelRecording&) = delete;
    ~PanelRecording();  // stops a recording that still runs

    // Starts recording into path (a new file) in format; an error text, or
    // nothing when it started.
    std::optional<std::string> start(const std::string& path, const std::string& format);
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
    std::mutex mutex_;  // taken before the session's lock when both are
    std::string name_;
    std::unique_ptr<cli::Output> output_;
    std::unique_ptr<cli::Recorder> recorder_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace vorlan::panel

#endif
