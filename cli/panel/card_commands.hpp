// The page's commands to the cards, and the sensor readings, in the tool's
// own process through its own copy of the card library, one call at a
// time. Each finds its card anew by its identity (card_search.hpp), opens
// the slot the card is in now, acts and closes it again: so it reads a
// fresh report of its own and takes none from the card's reader, and a
// command never reaches another card, whatever a replug did to the slots.
#ifndef VORLAN_PANEL_CARD_COMMANDS_HPP
#define VORLAN_PANEL_CARD_COMMANDS_HPP

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "card_identity.hpp"
#include "library_table.hpp"
#include "panel_model.hpp"

namespace vorlan::panel {

class CardCommands {
  public:
    // cards[i] is the model's card i. Reads the sensor every 2 s into the
    // model while readSensor is on, and searches the cards as often, so
    // the model knows the slot each card is in now (its reader keeps the
    // slot it opened, which a replug of another card renumbers); found is
    // told the same (the run, for its rows and figures).
    using SlotsFound = std::function<void(std::span<const std::optional<unsigned>>)>;
    CardCommands(const cli::LibraryTable& library, std::vector<cli::CardIdentity> cards,
                 PanelModel& model, SlotsFound found);
    CardCommands(const CardCommands&) = delete;
    CardCommands& operator=(const CardCommands&) = delete;
    ~CardCommands();

    struct Outcome {
        std::optional<int32_t> result;  // none: the card is not among the cards now
        unsigned slot = 0;              // where it was found
    };
    // Runs call on the slot the card is in now, and closes the slot after it.
    Outcome run(std::size_t card,
                const std::function<int32_t(const cli::LibraryTable&, uint16_t)>& call);

    void readSensor(bool on) { sensorOn_ = on; }

  private:
    void readSensorEvery();
    // Closes the slot and searches again; tells the model where each card
    // is now. With calls_ held.
    void closeAgain(uint16_t slot);

    const cli::LibraryTable& library_;
    std::vector<cli::CardIdentity> cards_;
    PanelModel& model_;
    SlotsFound found_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sensorOn_{true};
    std::mutex calls_;  // the tool's own library takes one call at a time
    std::thread sensor_;
};

}  // namespace vorlan::panel

#endif
