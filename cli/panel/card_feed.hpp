// The thread that reads the cards for the panel, and runs the page's card
// commands between two reads: the library takes one call at a time, so
// every call goes through this thread.
#ifndef VORLAN_PANEL_CARD_FEED_HPP
#define VORLAN_PANEL_CARD_FEED_HPP

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "library_table.hpp"
#include "panel_model.hpp"

namespace vorlan::panel {

class CardFeed {
  public:
    // slots[i] is the model's card i.
    CardFeed(const cli::LibraryTable& library, std::vector<unsigned> slots, uint32_t count,
             PanelModel& model);
    CardFeed(const CardFeed&) = delete;
    CardFeed& operator=(const CardFeed&) = delete;
    ~CardFeed();  // stops after the call in progress

    // Runs call on the reading thread between two reads and returns its
    // result; waits at most about the library's longest call.
    int32_t run(std::function<int32_t(const cli::LibraryTable&)> call);

    void readSensor(bool on) { sensorOn_ = on; }

  private:
    void read();
    void runWaiting();

    const cli::LibraryTable& library_;
    std::vector<unsigned> slots_;
    uint32_t count_;
    PanelModel& model_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sensorOn_{true};
    std::mutex mutex_;
    std::deque<std::packaged_task<int32_t()>> waiting_;
    std::thread thread_;
};

}  // namespace vorlan::panel

#endif
