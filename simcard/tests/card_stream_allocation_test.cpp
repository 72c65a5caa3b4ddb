// A simulated card streaming into GetZunData allocates nothing per report:
// every allocation of the process is counted while a block is read.
#include <vorlan.h>

#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counting.hpp"
#include "card_stream.hpp"
#include "sim_fixture.hpp"

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

void CountAllocation() {
    if (g_counting) {
        ++g_allocations;
    }
}

namespace vorlan::simcard {
namespace {

class CardStreamAllocationTest : public test::SimTest {};

TEST_F(CardStreamAllocationTest, BlocksOfReportsAndSensorReadsAllocateNothing) {
    CardStreams streams;
    streams.PlugIn(1);
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};
    std::array<uint8_t, VORLAN_SENSOR_NAME_SIZE + 1> name{};
    std::array<int32_t, VORLAN_SENSOR_VALUES_SIZE> readings{};
    // The first block opens the card and sets up the queue's storage.
    ASSERT_EQ(GetZunData(0, values.data(), 960, info.data(), words.data(), bytes.data()), 1);
    ASSERT_EQ(ZunSencer(name.data(), readings.data()), 1);

    g_allocations = 0;
    g_counting = true;
    // 3414 reports, markers among them, and a sensor read between blocks.
    const int32_t block =
        GetZunData(0, values.data(), 81920, info.data(), words.data(), bytes.data());
    const int32_t sensor = ZunSencer(name.data(), readings.data());
    const int32_t again =
        GetZunData(0, values.data(), 960, info.data(), words.data(), bytes.data());
    g_counting = false;
    EXPECT_EQ(block, 1);
    EXPECT_EQ(sensor, 1);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(g_allocations, 0);
}

}  // namespace
}  // namespace vorlan::simcard
