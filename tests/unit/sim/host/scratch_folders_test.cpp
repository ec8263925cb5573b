// The simulator's scratch folders: which names carry an owner, and removal that takes exactly
// the folders whose owner is chosen, never through a symbolic link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sim/host/scratch_folders.h"

namespace vorelix::sim::host {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolders, OnlySimulatorNamesCarryAnOwner) {
    const struct {
        const char* name;
        pid_t owner;
    } rows[] = {
        {"vorelix-install-1234-1", 1234},      {"vorelix-sim-engine-77-12", 77},
        {"vorelix-install-0001234-007", 1234}, {"vorelix-install-2147483647-1", 2147483647},
        {"vorelix-install-2147483648-1", 0},   {"vorelix-install-0-1", 0},
        {"vorelix-install-1234", 0},           {"vorelix-install-1234-", 0},
        {"vorelix-install--1-1", 0},           {"vorelix-install-+12-1", 0},
        {"vorelix-install-12-1x", 0},          {"vorelix-install-test-1234-Copies", 0},
        {"vorelix-lonely-plugin-1234", 0},     {"vorelix-sim-engine-12-3-4", 0},
        {"xvorelix-install-12-1", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ScratchFolderOwner(row.name), row.owner) << row.name;
    }
}

TEST(ScratchFolders, ProcessIsGoneOnlyWhenNoSuchProcessExists) {
    EXPECT_FALSE(ProcessIsGone(::getpid()));
    EXPECT_FALSE(ProcessIsGone(1));  // another user's process still exists
    EXPECT_FALSE(ProcessIsGone(0));
    EXPECT_FALSE(ProcessIsGone(-1));
}

class ScratchFoldersRemovalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("vorelix-scratch-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(parent_ = base_ / "tmp");
        fs::create_directories(outside_ = base_ / "outside");
        std::ofstream(outside_ / "keep.txt") << "not the simulator's";
    }
    void TearDown() override { fs::remove_all(base_); }

    std::set<std::string> Left() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(parent_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path base_;
    fs::path parent_;
    fs::path outside_;
};

TEST_F(ScratchFoldersRemovalTest, RemovesTheChosenOwnersFoldersWithoutFollowingLinks) {
    // Owner 111's folders, full of what an install holds, and links out of them.
    const fs::path install = parent_ / "vorelix-install-111-1";
    fs::create_directories(install / "addons" / "vorelix" / "config");
    std::ofstream(install / "addons" / "vorelix" / "config" / "vorelix-bridge.json") << "{}";
    fs::create_directory_symlink(outside_, install / "addons" / "linked-folder");
    fs::create_symlink(outside_ / "keep.txt", install / "linked-file");
    fs::create_directories(parent_ / "vorelix-sim-engine-111-2" / "game");
    // What stays: another owner, names that only look alike, and a link named as a scratch
    // folder of the chosen owner.
    fs::create_directories(parent_ / "vorelix-install-222-1");
    fs::create_directories(parent_ / "vorelix-install-test-111-x");
    std::ofstream(parent_ / "vorelix-install-111-3") << "a file, not a folder";
    fs::create_directory_symlink(outside_, parent_ / "vorelix-install-111-4");

    std::set<pid_t> asked;
    const std::size_t removed = RemoveScratchFolders(parent_, [&](pid_t owner) {
        asked.insert(owner);
        return owner == 111;
    });
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(Left(), (std::set<std::string>{"vorelix-install-222-1", "vorelix-install-test-111-x",
                                             "vorelix-install-111-3", "vorelix-install-111-4"}));
    EXPECT_EQ(asked, (std::set<pid_t>{111, 222}));
    // Nothing behind a link was touched.
    EXPECT_TRUE(fs::exists(outside_ / "keep.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
}

TEST_F(ScratchFoldersRemovalTest, AMissingParentRemovesNothing) {
    EXPECT_EQ(RemoveScratchFolders(base_ / "missing", [](pid_t) { return true; }), 0u);
}

}  // namespace
}  // namespace vorelix::sim::host
