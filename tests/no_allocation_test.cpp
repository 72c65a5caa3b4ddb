// GetZunData and ZunSencer allocate nothing: every allocation made while
// they run is counted, with the simulator working on storage prepared
// beforehand.
#include <cstdlib>
#include <new>

#include "allocation_counting.hpp"
#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

namespace {
bool g_counting = false;
long g_allocations = 0;

void Count() {
    if (g_counting) {
        ++g_allocations;
    }
}
}  // namespace

void CountAllocation() {
    Count();
}

#if defined(VORLAN_COUNT_MALLOC)
// And with glibc, every C allocation too: glibc's own allocator keeps these
// reserved names for programs that replace malloc.
extern "C" {
void* __libc_malloc(std::size_t);               // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t, std::size_t);  // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void*, std::size_t);       // NOLINT(bugprone-reserved-identifier)
void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}
}
#endif

namespace vorlan::test {
namespace {

// Run with the diagnostics off and on: a trace line is formatted on the
// stack.
class NoAllocationTest : public SimTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        g_traceOn = GetParam();
    }

    template <typename Call>
    long AllocationsDuring(Call call) {
        g_allocations = 0;
        g_counting = true;
        call();
        g_counting = false;
        return g_allocations;
    }
};

TEST_P(NoAllocationTest, BlockAcquisitionOfEveryReportKind) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    for (uint8_t kind : {20, 21, 24, 25, 34, 35, 36, 37, 75, 22}) {
        sim::SendReport(card, AcquisitionFrame(kind, 1, {1, 2, 3}));
    }
    sim::SendReport(card, MarkerReport(3));
    sim::SendReadError(card);
    sim::SendReport(card, Bytes(64, 0x11));
    Bytes badCrc = AcquisitionFrame(34, 1);
    badCrc[63] ^= 1;
    sim::SendReport(card, badCrc);
    for (int i = 0; i < 1800; ++i) {
        sim::SendReport(card, AcquisitionFrame(20, 2));
    }
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> words{}, bytes{};

    int32_t result = 0;
    EXPECT_EQ(AllocationsDuring([&] {
                  result =
                      GetZunData(0, values.data(), 81920, info.data(), words.data(), bytes.data());
              }),
              0);
    EXPECT_EQ(result, 2);
    // A silent card: time-outs only.
    EXPECT_EQ(AllocationsDuring([&] {
                  result = GetZunData(0, values.data(), 0, info.data(), words.data(), bytes.data());
              }),
              0);
}

TEST_P(NoAllocationTest, SensorReadoutOfEverySensorKind) {
    const auto card = sim::AddCard();
    ASSERT_EQ(OpenZunDevice(0), 0);
    const uint8_t kinds[] = {1, 2, 3, 4, 255, 9};
    for (uint8_t kind : kinds) {
        sim::SendReport(card, SensorFrame(kind, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    }
    std::array<uint8_t, 10> name{};
    std::array<int32_t, 4> values{};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(AllocationsDuring([&] { ZunSencer(name.data(), values.data()); }), 0);
    }
    EXPECT_EQ(AllocationsDuring([&] { ZunSencer(name.data(), values.data()); }), 0);
}

TEST_P(NoAllocationTest, CounterSeesAnAllocation) {
    EXPECT_GT(AllocationsDuring([] { std::vector<int> v(100); }), 0);
#if defined(VORLAN_COUNT_MALLOC)
    // Through a volatile pointer: clang removes a malloc whose block is freed
    // unused.
    EXPECT_GT(AllocationsDuring([] {
                  void* volatile block = std::malloc(8);
                  std::free(block);
              }),
              0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, NoAllocationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TraceOn" : "TraceOff"; });

}  // namespace
}  // namespace vorlan::test
