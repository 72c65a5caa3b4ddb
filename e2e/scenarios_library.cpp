// The library as a host loads and unloads it with dlopen and dlclose: a
// copy of libvorlan.so under another name, so that it loads beside the one
// this program is linked with and starts from the state of a fresh load.
// Its first open pauses and searches, its first parameter command carries
// report ID 0, and unloading it closes the card it left open: no hidraw
// descriptor stays behind in the process.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "library_calls.hpp"
#include "scenarios.hpp"
#include "stopwatch.hpp"
#include "timing_limits.hpp"
#include "vorlan.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The descriptors of this process that are open on a hidraw node.
int OpenHidrawDescriptors() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with("/dev/hidraw")) {
            ++count;
        }
    }
    return count;
}

fs::path LinkedLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindDevice), &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("cannot tell which file FindDevice came from");
    }
    return fs::canonical(info.dli_fname);
}

class LoadedCopy {
  public:
    explicit LoadedCopy(const fs::path& library)
        : path_(fs::temp_directory_path() / "libvorlan-e2e-loaded-copy.so") {
        fs::copy_file(library, path_, fs::copy_options::overwrite_existing);
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            fs::remove(path_);
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        }
    }
    ~LoadedCopy() {
        Unload();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    template <typename Function>
    Function* Find(const char* name) {
        void* const symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("no ") + name + " in the loaded copy");
        }
        return reinterpret_cast<Function*>(symbol);
    }

    bool Unload() {
        if (handle_ == nullptr) {
            return true;
        }
        const bool unloaded = dlclose(handle_) == 0;
        handle_ = nullptr;
        return unloaded;
    }

  private:
    fs::path path_;
    void* handle_ = nullptr;
};

void UnloadClosesOpenCards(Scenario& s, Rig& rig) {
    vcard::VirtualCard& card = rig.cardA;
    // The linked library lets go of the card, so that only the copy holds it.
    CloseZunDevice(0);
    s.Expect(card.WaitClosed(kReactionLimit), "the linked library kept the card open");
    s.ExpectEq(OpenHidrawDescriptors(), 0, "hidraw descriptors before loading");

    LoadedCopy copy(LinkedLibrary());
    auto* const open = copy.Find<decltype(OpenZunDevice)>("OpenZunDevice");
    auto* const param = copy.Find<decltype(SetZunParam)>("SetZunParam");

    const std::uint64_t opens = card.Opens();
    const Stopwatch watch;
    s.ExpectEq(open(0), 0, "OpenZunDevice, the loaded copy's first call");
    ExpectPause(s, watch.Ms(), "OpenZunDevice, the loaded copy's first call");
    s.Expect(card.WaitOpened(opens, kReactionLimit), "the loaded copy did not open the card");
    s.ExpectEq(OpenHidrawDescriptors(), 1, "hidraw descriptors with the card open");

    const std::uint8_t data[VORLAN_PARAM_DATA_SIZE] = {1, 2, 3,  4,  5,  6,  7,
                                                       8, 9, 10, 11, 12, 13, 14};
    s.ExpectEq(param(0, 0x5A, data), 0x5A, "SetZunParam of the loaded copy");
    const auto output = card.WaitOutput(kReactionLimit);
    s.Expect(output && !output->bytes.empty() && output->bytes[0] == 0,
             "the first parameter command of a fresh load carries report ID 0");

    s.Expect(copy.Unload(), "dlclose failed");
    s.ExpectEq(OpenHidrawDescriptors(), 0, "hidraw descriptors after unloading with the card open");
    s.Expect(card.WaitClosed(kReactionLimit), "the card stayed open after the unload");
    s.Note("opened by the fresh copy, closed by its unload");
}

}  // namespace

void RunLibraryScenarios(Suite& suite, Rig& rig) {
    suite.Run("unloading the library closes the card it left open",
              [&](Scenario& s) { UnloadClosesOpenCards(s, rig); });
}

}  // namespace e2e
