// The fixture of every simulator test: a fresh simulated hidapi and a
// library state as it is right after loading.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/slot_table.hpp"
#include "hid_sim.hpp"

namespace vorlan::test {

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        State() = ProcessState{};
    }

    void TearDown() override {
        EXPECT_THAT(sim::Faults(), ::testing::IsEmpty());
        EXPECT_EQ(sim::LiveEnumerations(), 0) << "an enumeration list was not freed";
    }

    static int32_t SlotState(uint16_t slot) { return State().states[slot]; }
    static int32_t CardPresent() { return State().cardPresent; }
    static std::string PathOf(uint16_t slot) { return State().paths[slot].data(); }
    static hid_device* Handle(uint16_t slot) { return State().handles[slot]; }
    static uint64_t PausedMs() {
        uint64_t total = 0;
        for (uint32_t pause : sim::Pauses()) {
            total += pause;
        }
        return total;
    }
};

}  // namespace vorlan::test
