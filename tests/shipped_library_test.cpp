// Tests of the shipped libvorlan.so itself, loaded as a host program loads
// it. The second test waits for real: the library's 2000 ms pause before a
// search cannot be simulated in the shipped binary.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "vorlan.h"

namespace {

class ShippedLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = dlopen(VORLAN_SHIPPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    template <typename Fn>
    Fn* Get(const char* name) {
        return reinterpret_cast<Fn*>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

// The names of the export list, one a line.
std::vector<std::string> ExportList() {
    std::ifstream list(VORLAN_EXPORT_LIST);
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name);) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

// The functions the public header declares ("VORLAN_CALL Name(").
std::vector<std::string> DeclaredCardFunctions() {
    std::ifstream header(VORLAN_PUBLIC_HEADER);
    const std::string text((std::istreambuf_iterator<char>(header)),
                           std::istreambuf_iterator<char>());
    const std::regex declaration(R"(VORLAN_CALL\s+([A-Za-z_]\w*)\s*\()");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

// The export list is the card functions vorlan.h declares and hidapi's
// eighteen public functions, and each of them resolves in the library.
TEST_F(ShippedLibrary, EveryExportResolves) {
    const std::vector<std::string> names = ExportList();
    std::vector<std::string> cardFunctions;
    std::vector<std::string> hidapiFunctions;
    for (const std::string& name : names) {
        (name.starts_with("hid_") ? hidapiFunctions : cardFunctions).push_back(name);
        EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
    }
    std::vector<std::string> declared = DeclaredCardFunctions();
    std::sort(cardFunctions.begin(), cardFunctions.end());
    std::sort(declared.begin(), declared.end());
    EXPECT_EQ(cardFunctions, declared);
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(hidapiFunctions.size(), 18U);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << "a name listed twice";
}

TEST_F(ShippedLibrary, RealTimeNoCardMeansZeroCardsAndMinus258AfterThePause) {
    auto* findDevice = Get<int32_t()>("FindDevice");
    auto* openZunDevice = Get<int32_t(uint16_t)>("OpenZunDevice");
    ASSERT_NE(findDevice, nullptr);
    ASSERT_NE(openZunDevice, nullptr);
    EXPECT_EQ(findDevice(), 0) << "this test needs a machine without a card attached";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openZunDevice(0), VORLAN_NO_CARD);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    RecordProperty("pause_ms", static_cast<int>(elapsed));
    EXPECT_GE(elapsed, 2000);
    EXPECT_LT(elapsed, 3000);
}

// The environment is read when the library is loaded: a library loaded
// with VORLAN_DEBUG=1 traces, one loaded without it stays silent.
TEST(ShippedLibraryDiagnostics, VorlanDebugAtLoadTracesTheSearch) {
    for (const bool traceOn : {true, false}) {
        SCOPED_TRACE(traceOn ? "VORLAN_DEBUG=1" : "VORLAN_DEBUG unset");
        if (traceOn) {
            setenv("VORLAN_DEBUG", "1", 1);
        } else {
            unsetenv("VORLAN_DEBUG");
        }
        void* const library = dlopen(VORLAN_SHIPPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        unsetenv("VORLAN_DEBUG");
        ASSERT_NE(library, nullptr) << dlerror();
        auto* const findDevice = reinterpret_cast<int32_t (*)()>(dlsym(library, "FindDevice"));
        ASSERT_NE(findDevice, nullptr);
        ::testing::internal::CaptureStderr();
        findDevice();
        const std::string trace = ::testing::internal::GetCapturedStderr();
        dlclose(library);
        if (traceOn) {
            EXPECT_NE(trace.find("vorlan: search: "), std::string::npos) << trace;
        } else {
            EXPECT_EQ(trace, "");
        }
    }
}

}  // namespace
