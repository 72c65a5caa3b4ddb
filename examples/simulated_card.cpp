// Gives the tour a card to talk to when it is linked against the simulated
// hidapi instead of the real one: one card that answers each of the tour's
// reads with a frame.
#include "frame_builders.hpp"
#include "hid_sim.hpp"

namespace {

struct SimulatedCard {
    SimulatedCard() {
        using namespace vorlan;
        const sim::CardId card = sim::AddCard(L"Vorlan", L"Simulated card");
        test::FrameFields frame;
        frame.kind = 34;  // 24 values of 16 bits
        frame.result = 1;
        for (std::size_t i = 0; i < frame.payload.size(); i += 2) {
            frame.payload[i] = static_cast<uint8_t>(i);
            frame.payload[i + 1] = 0x10;
        }
        for (int i = 0; i < 3; ++i) {
            sim::SendReport(card, test::AcquisitionFrame(frame));
        }
        sim::SendReport(card, test::SensorFrame(3, 0, {40, 0, 21, 0}));  // DHT11: 21 C, 40 %
        sim::SendReport(card, test::AcquisitionFrame(20, 5, {1, 2, 3}));
    }
};

const SimulatedCard g_card;

}  // namespace
