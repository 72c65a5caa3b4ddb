// The panel's HTTP server: the page, its live updates (Server-Sent Events,
// up to 30 a second) and its commands (POST), behind the access rules.
#ifndef VORLAN_PANEL_PANEL_SERVER_HPP
#define VORLAN_PANEL_PANEL_SERVER_HPP

#include <atomic>
#include <filesystem>
#include <memory>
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
};

class PanelServer {
  public:
    PanelServer(PanelModel& model, CardCommands& commands, PanelRecording& recording,
                ServerOptions options);
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;
    ~PanelServer();

    // Binds the address; returns the port, or 0 when it cannot be bound.
    unsigned bind();
    // Serves until stop() (from any thread).
    void serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorlan::panel

#endif
