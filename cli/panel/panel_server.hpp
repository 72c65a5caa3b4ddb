// The panel's HTTP server: the page, its live updates (Server-Sent Events,
// up to 30 a second) and its commands (POST), behind the access rules.
#ifndef VORLAN_PANEL_PANEL_SERVER_HPP
#define VORLAN_PANEL_PANEL_SERVER_HPP

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "card_commands.hpp"
#include "panel_model.hpp"
#include "panel_recording.hpp"

namespace vorlan::panel {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    unsigned port = 0;  // 0: a free one
    std::string token;
    std::filesystem::path recordDir;
    // Puts a user's marker into the run (every output attached gets it).
    std::function<void(std::string)> mark;
};

// A marker's text as the page gives it: the reason it is refused, or
// nothing when it is taken. One line of at most kMarkerTextMost bytes, not
// empty or only spaces.
inline constexpr std::size_t kMarkerTextMost = 200;
std::optional<std::string> markerTextRefused(const std::string& text);

class PanelServer {
  public:
    PanelServer(PanelModel& model, CardCommands& commands, PanelRecording& recording,
                ServerOptions options);
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;
    ~PanelServer();

    // Binds the address; returns the port, or 0 when it cannot be bound.
    // A port that another program (or another panel) listens on cannot
    // be: the panel never shares a port.
    unsigned bind();
    // After a bind() that failed: whether the port was in use.
    [[nodiscard]] bool portInUse() const;
    // Serves until stop() (from any thread).
    void serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorlan::panel

#endif
