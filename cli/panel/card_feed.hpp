// How the panel reads the cards: as record does, each card by a reader
// process of its own (the tool starting itself), so that nothing one card
// does costs another a report. The page's commands and the sensor readings
// run in the tool's own process, through its own copy of the card library,
// one at a time: each opens the card's slot, acts and closes it again, so
// it reads a fresh report of its own and takes none from the reader.
#ifndef VORLAN_PANEL_CARD_FEED_HPP
#define VORLAN_PANEL_CARD_FEED_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition.hpp"
#include "end_wait.hpp"
#include "library_table.hpp"
#include "panel_model.hpp"
#include "reader_pump.hpp"

namespace vorlan::panel {

class CardFeed {
  public:
    // cards[i] is the model's card i, its reader started.
    CardFeed(const cli::LibraryTable& library, std::vector<cli::CardChannel> cards,
             PanelModel& model);
    CardFeed(const CardFeed&) = delete;
    CardFeed& operator=(const CardFeed&) = delete;
    // Every reader stops after its block in progress; one whose card is
    // silent in it is ended, as at the end of a recording (end_wait.hpp).
    ~CardFeed();

    // Runs call in this process on the card's slot as the reader last saw
    // it, one call at a time, and closes the slot after it.
    int32_t run(std::size_t card,
                const std::function<int32_t(const cli::LibraryTable&, uint16_t)>& call);

    void readSensor(bool on) { sensorOn_ = on; }

  private:
    void take(std::vector<cli::PumpEvent>& batch);
    void readSensorEvery();
    void closeAgain(uint16_t slot);  // with calls_ held

    const cli::LibraryTable& library_;
    std::vector<cli::CardChannel> cards_;
    std::vector<std::atomic<unsigned>> slots_;
    PanelModel& model_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sensorOn_{true};
    std::mutex calls_;  // the tool's own library takes one call at a time
    std::vector<uint64_t> blocks_;
    std::vector<uint64_t> lastBlockAt_;  // on the steady clock, from the readers' start
    cli::EndWait endWait_;               // the pump's thread's
    std::atomic<uint64_t> endWaitMicros_;
    std::atomic<std::size_t> ended_{0};
    std::unique_ptr<cli::ReaderPump> pump_;
    std::thread sensor_;
};

}  // namespace vorlan::panel

#endif
