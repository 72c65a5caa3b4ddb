// A host that loads and unloads a card library again and again (a plug-in
// host, a script that reloads its driver) must not lose memory with each
// round. Each library is loaded, searched with and unloaded 2000 times; the
// heap may not grow by 1 MB over all of them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRounds = 2000;
constexpr std::size_t kAllowedGrowth = 1U << 20;

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One load, one search (which leaves hidapi's "no device" text behind when
// no card is attached), one unload.
void LoadSearchUnload(const char* path) {
    void* const library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using FindDeviceFn = int32_t();
    auto* const findDevice = reinterpret_cast<FindDeviceFn*>(dlsym(library, "FindDevice"));
    ASSERT_NE(findDevice, nullptr);
    findDevice();
    ASSERT_EQ(dlclose(library), 0);
}

class LoadUnload : public ::testing::TestWithParam<const char*> {};

TEST_P(LoadUnload, KeepsNoMemoryBehind) {
    // The first rounds settle what the loader itself keeps.
    for (int i = 0; i < 5; ++i) {
        LoadSearchUnload(GetParam());
    }
    const std::size_t before = HeapInUse();
    for (int i = 0; i < kRounds; ++i) {
        LoadSearchUnload(GetParam());
    }
    const std::size_t after = HeapInUse();
    const std::size_t growth = after > before ? after - before : 0;
    RecordProperty("growth_bytes", std::to_string(growth));
    std::printf("%s: %zu bytes more after %d loads\n", GetParam(), growth, kRounds);
    EXPECT_LT(growth, kAllowedGrowth);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoadUnload, ::testing::Values(VORLAN_LOAD_UNLOAD_LIBRARIES),
                         [](const auto& info) { return "Library" + std::to_string(info.index); });

}  // namespace
