// The fixture of every simulator test: a fresh simulated hidapi and a
// library state as it is right after loading.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "device/slot_table.hpp"
#include "hid_sim.hpp"
#include "platform/trace.hpp"
#include "vorlan.h"

namespace vorlan::test {

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        State() = ProcessState{};
        g_traceOn = false;
    }

    void TearDown() override {
        EXPECT_THAT(sim::Faults(), ::testing::IsEmpty());
        EXPECT_EQ(sim::LiveEnumerations(), 0) << "an enumeration list was not freed";
    }

    static int32_t SlotState(uint16_t slot) { return State().slots[slot].state; }
    // Whether the next open goes without a pause and a fresh search.
    static bool SearchTrusted() { return State().lastSearchTrusted; }
    static std::string PathOf(uint16_t slot) { return State().slots[slot].path.data(); }
    static hid_device* Handle(uint16_t slot) { return State().slots[slot].handle; }
    // The report ID the next parameter command goes out with, as the card
    // sees it: sends one on `slot` and takes byte 0 of what was written.
    static int NextParamReportId(uint16_t slot = 0) {
        const std::array<uint8_t, VORLAN_PARAM_DATA_SIZE> data{};
        const std::size_t before = sim::Writes().size();
        if (SetZunParam(slot, 0x51, data.data()) != 0x51 || sim::Writes().size() != before + 1) {
            ADD_FAILURE() << "the parameter command did not go out";
            return -1;
        }
        return sim::Writes().back().bytes.at(0);
    }
};

}  // namespace vorlan::test
