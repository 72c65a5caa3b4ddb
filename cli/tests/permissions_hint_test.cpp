/*
 * Builds a small sysfs and dev tree for each test, then asks unopenableCardNodes which card nodes
 * in it cannot be opened and permissionsHint for the text shown about them. The root is passed in,
 * so the machine's own devices play no part.
 */
#include "permissions_hint.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vorlan::cli {
namespace {

namespace fs = std::filesystem;

// A sysfs and dev tree in a temporary directory.
class FakeRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests running at the same time out of each
        // other's directories; a leftover directory with the same name is removed before use.
        root_ = fs::temp_directory_path() /
                ("vorlan-cli-hint-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev");
    }
    void TearDown() override { fs::remove_all(root_); }

    // hidId is the whole HID_ID line of the uevent file. With withNode the node is an empty
    // regular file, which is enough for checks of its permissions.
    void addHidraw(const std::string& name, const std::string& hidId, bool withNode) {
        const fs::path device = root_ / "sys/class/hidraw" / name / "device";
        fs::create_directories(device);
        std::ofstream(device / "uevent") << "DRIVER=hid-generic\n"
                                         << hidId << "\nHID_NAME=Some card\n";
        if (withNode) {
            std::ofstream(root_ / "dev" / name) << "";
        }
    }

    fs::path root_;
};

// The fields are bus, vendor and product in hex; bus 0003 is USB.
constexpr const char* kCard = "HID_ID=0003:00000482:00005749";

TEST_F(FakeRoot, ListsOnlyTheCardNodesThatCannotBeOpened) {
    addHidraw("hidraw0", kCard, false);                            // card, node missing
    addHidraw("hidraw1", kCard, true);                             // card, node usable
    addHidraw("hidraw2", "HID_ID=0003:0000046D:0000C52B", false);  // another device
    addHidraw("hidraw3", "HID_ID=0005:00000482:00005749", false);  // same ids over Bluetooth
    addHidraw("hidraw10", kCard, false);
    // Paths come back as /dev/..., without the temporary root in front.
    EXPECT_EQ(unopenableCardNodes(root_),
              (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw10"}));
}

TEST_F(FakeRoot, NodeWithoutReadAndWritePermissionIsListed) {
    // Permission bits do not stop root, so the node would count as usable and the check below
    // would fail.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open any node";
    }
    addHidraw("hidraw4", kCard, true);
    // This replaces the whole mode, leaving the owner read without write; a node needs both to be
    // usable.
    fs::permissions(root_ / "dev/hidraw4", fs::perms::owner_read);
    EXPECT_EQ(unopenableCardNodes(root_), std::vector<std::string>{"/dev/hidraw4"});
}

TEST_F(FakeRoot, NoHidrawClassMeansNoHint) {
    // SetUp makes only dev, so the sysfs class directory is absent here, which must give an empty
    // list and not an error.
    EXPECT_TRUE(unopenableCardNodes(root_).empty());
    EXPECT_EQ(permissionsHint({}), "");
}

TEST(PermissionsHint, NamesTheNodesAndEveryFix) {
    const std::string one = permissionsHint({"/dev/hidraw3"});
    for (const char* part : {"/dev/hidraw3", "70-vorlan.rules", "re-plug", "plugdev"}) {
        EXPECT_NE(one.find(part), std::string::npos) << part << " missing from: " << one;
    }
    EXPECT_NE(permissionsHint({"/dev/hidraw0", "/dev/hidraw1"}).find("/dev/hidraw0, /dev/hidraw1"),
              std::string::npos);
}

}  // namespace
}  // namespace vorlan::cli
