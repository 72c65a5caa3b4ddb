// A run of the cards driven by a thread of its own, for a command that
// serves something else meanwhile (the panel). However the command ends,
// even by an exception, the run stops with it: every reader is asked to
// stop after its block in progress and the thread is waited for.
#ifndef VORLAN_CLI_RUN_THREAD_HPP
#define VORLAN_CLI_RUN_THREAD_HPP

#include <chrono>
#include <thread>

#include "run_session.hpp"

namespace vorlan::cli {

class RunThread {
  public:
    explicit RunThread(RunSession& session)
        : session_(session), thread_([this] {
              while (session_.step(kLookEvery)) {
              }
          }) {}
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;
    ~RunThread() { finish(); }

    // Stops the run and waits for its end (the end wait included).
    void finish() {
        if (thread_.joinable()) {
            session_.stop();
            thread_.join();
        }
    }

  private:
    // How often the run looks at the clock when no block comes (a card's
    // silence, a restart due, the end wait).
    static constexpr auto kLookEvery = std::chrono::milliseconds(50);

    RunSession& session_;
    std::thread thread_;
};

}  // namespace vorlan::cli

#endif
