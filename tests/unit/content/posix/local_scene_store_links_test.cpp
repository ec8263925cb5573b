// Links planted in the scene root, in its folder chain and above it: nothing outside the root is
// ever read, written or deleted through them.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/local_scene_store.h"
#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

using testing::SceneRootTest;
namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Plants scenes outside the root under the names the tests ask for, so a link that was followed
// would find real files to read, replace or delete. The tests that write or delete then compare
// Tree(outside_) with before_, which catches a changed, added or lost file there.
class SceneLinksTest : public SceneRootTest {
  protected:
    SceneLinksTest() {
        // Two copies, because the planted links enter at different depths: through a linked module
        // folder the scene is outside/de_dust2/a.json, through a linked map or key folder it is
        // outside/a.json.
        Put(outside_ / "a.json", "precious");
        Put(outside_ / "de_dust2" / "a.json", "precious too");
        before_ = Tree(outside_);
    }

    // The closing false lets the write replace an existing scene. The text "new" differs from what
    // lies outside, so a write that went through a link would show in the tree.
    bool Write(const fs::path& root, const char* key, std::string& error) const {
        return LocalSceneStore::WriteScene(root, "spray", "de_dust2", "a", ".json", key, "new",
                                           error, kLocalSceneByteLimit, false);
    }
    bool Delete(const fs::path& root, const char* key, std::string& error) const {
        return LocalSceneStore::DeleteScene(root, "spray", "de_dust2", "a", ".json", key, error);
    }

    Entries before_;  // the folder outside the root as it must stay
};

TEST_F(SceneLinksTest, ALinkInTheFolderChainStopsEveryReadWriteAndDelete) {
    const struct {
        const char* label;
        fs::path link;  // planted pointing at the outside folder, which holds a.json
        const char* key;
        const char* maps_error;  // a map listing skips a linked map but refuses a linked module
    } cases[] = {
        {"the module folder", root_ / "spray", "", "Local scene directory is invalid."},
        {"the map folder", root_ / "spray" / "de_dust2", "",
         "No local scene maps exist for this module."},
        {"the key folder", root_ / "spray" / "de_dust2" / "ak47", "ak47",
         "No local scene maps exist for this module."},
    };
    // Writes and deletes run first and the outside tree is compared right after them. The reads
    // and listings follow with the link still in place, and the two scene reads must also leave
    // their output empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all takes away the link left by the previous case without entering it, so
        // outside_ survives from case to case. The link's parent has to be made again before the
        // link: root_ itself for the module case, root_/spray/de_dust2 for the key case.
        fs::remove_all(root_);
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(outside_, c.link);
        // Through the module link the map folder is outside/de_dust2, which holds a.json too.

        std::string error;
        EXPECT_FALSE(Write(root_, c.key, error));
        EXPECT_EQ(error, "Local scene directory is invalid.");
        EXPECT_FALSE(Delete(root_, c.key, error));
        EXPECT_EQ(error, "Local scene deletion path contains a link or is not a file.");
        EXPECT_EQ(Tree(outside_), before_);

        std::string bytes;
        EXPECT_FALSE(LocalSceneStore::ReadScene(root_, "spray", "de_dust2", "a", ".json", c.key,
                                                bytes, error, kLocalSceneByteLimit));
        EXPECT_EQ(error, "Local scene directory is invalid.");
        EXPECT_TRUE(bytes.empty());
        std::vector<LocalSceneFile> scenes;
        EXPECT_FALSE(LocalSceneStore::ReadScenesOfMap(root_, "spray", "de_dust2", ".json", c.key,
                                                      scenes, error));
        EXPECT_EQ(error, "Local scene directory is invalid.");
        EXPECT_TRUE(scenes.empty());
        std::vector<std::string> names;
        EXPECT_FALSE(LocalSceneStore::ListSceneNames(root_, "spray", "de_dust2", ".json", c.key,
                                                     names, error));
        EXPECT_EQ(error, "Local scene directory is invalid.");
        std::vector<std::string> maps;
        // For the map and key cases the only map present is reached through a link or has a linked
        // key folder. It is passed over and nothing is left to list, hence the message about no
        // maps instead of an invalid directory.
        EXPECT_FALSE(LocalSceneStore::ListMaps(root_, "spray", ".json", c.key, maps, error));
        EXPECT_EQ(error, c.maps_error);
    }
}

// Here the root path itself is the link, and the folders below it are real. Reading must work, so
// the link checks on a read cannot simply start at the root's own name.
TEST_F(SceneLinksTest, ALinkedRootIsThePlayersChoiceAndReadsThrough) {
    Put(outside_ / "spray" / "de_dust2" / "a.json", "kept");
    const fs::path root = base_ / "linked_root";
    fs::create_directory_symlink(outside_, root);
    std::string bytes;
    std::string error;
    EXPECT_TRUE(LocalSceneStore::ReadScene(root, "spray", "de_dust2", "a", ".json", "", bytes,
                                           error, kLocalSceneByteLimit))
        << error;
    EXPECT_EQ(bytes, "kept");
}

// The last part of this root, scenes, is a real folder; the link sits one level above it. Checking
// only the root and the folders below it would miss that link.
TEST_F(SceneLinksTest, ALinkAboveTheRootStopsWritesAndDeletes) {
    fs::create_directories(outside_ / "scenes" / "spray" / "de_dust2");
    Put(outside_ / "scenes" / "spray" / "de_dust2" / "a.json", "kept");
    // The snapshot from the constructor is older than the scene just added, so it is taken again;
    // otherwise the last comparison would fail with nothing touched. The scene exists so that the
    // refused delete had something to lose.
    before_ = Tree(outside_);
    fs::create_directory_symlink(outside_, root_ / "linked");
    const fs::path root = root_ / "linked" / "scenes";

    std::string error;
    EXPECT_FALSE(Write(root, "", error));
    EXPECT_EQ(error, "Local scene directory is invalid.");
    EXPECT_FALSE(Delete(root, "", error));
    EXPECT_EQ(error, "Local scene deletion path contains a link or is not a file.");
    EXPECT_FALSE(LocalSceneStore::DeleteReplay(root, "spray", "de_dust2", "a", error));
    EXPECT_EQ(error, "Local Replay deletion path contains a link or is not a file.");
    EXPECT_EQ(Tree(outside_), before_);
}

// The new text goes to a.json.pending before it takes the scene's name. Opening that name through
// the link would overwrite outside/a.json, so the write must fail, leaving the link where it was
// and no a.json beside it.
TEST_F(SceneLinksTest, ALinkPlantedAtThePendingFileIsNotWrittenThrough) {
    const fs::path folder = root_ / "spray" / "de_dust2";
    fs::create_directories(folder);
    fs::create_symlink(outside_ / "a.json", folder / "a.json.pending");

    std::string error;
    EXPECT_FALSE(Write(root_, "", error));
    EXPECT_EQ(error, "Local scene file could not be written.");
    EXPECT_EQ(Tree(outside_), before_);
    EXPECT_EQ(Tree(folder), (Entries{{"a.json.pending", "<link>"}}));
}

TEST_F(SceneLinksTest, AHardLinkPlantedAtThePendingFileIsNotWrittenThrough) {
    const fs::path folder = root_ / "spray" / "de_dust2";
    fs::create_directories(folder);
    // A hard link is a regular file, so a check for symbolic links cannot tell it apart. It shares
    // its content with outside/a.json: emptying and refilling it in place would change both names.
    // The write has to give up this name and use a new file, and here it succeeds.
    fs::create_hard_link(outside_ / "a.json", folder / "a.json.pending");

    std::string error;
    EXPECT_TRUE(Write(root_, "", error)) << error;
    EXPECT_EQ(Tree(outside_), before_);
    EXPECT_EQ(Tree(folder), (Entries{{"a.json", "new"}}));
}

// The order matters: the reads, listings and the delete need the link in place, and the replacing
// write at the end removes it.
TEST_F(SceneLinksTest, ALinkAtTheSceneIsRefusedByReadsListingsAndDeletesButReplacedByWrites) {
    const fs::path folder = root_ / "spray" / "de_dust2";
    Put(folder / "real.json", "{}");
    fs::create_symlink(outside_ / "a.json", folder / "a.json");

    std::string bytes;
    std::string error;
    EXPECT_FALSE(LocalSceneStore::ReadScene(root_, "spray", "de_dust2", "a", ".json", "", bytes,
                                            error, kLocalSceneByteLimit));
    EXPECT_EQ(error, "Local scene file is missing or is not a regular file.");
    EXPECT_TRUE(bytes.empty());

    std::vector<std::string> names;
    EXPECT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "spray", "de_dust2", ".json", "", names, error));
    // Listing names leaves out the link and still succeeds with its real neighbour, while reading
    // the whole map below fails on the same folder and names the file at fault.
    EXPECT_EQ(names, std::vector<std::string>{"real"});
    std::vector<LocalSceneFile> scenes;
    EXPECT_FALSE(
        LocalSceneStore::ReadScenesOfMap(root_, "spray", "de_dust2", ".json", "", scenes, error));
    EXPECT_EQ(error, "Local scene file is missing or is not a regular file: a.json");

    EXPECT_FALSE(Delete(root_, "", error));
    EXPECT_EQ(error, "Local scene deletion path contains a link or is not a file.");
    // The refused delete must leave the link itself too, not just its target.
    EXPECT_TRUE(fs::is_symlink(folder / "a.json"));

    // A must-be-new write keeps the link's name; a replacing one replaces the link itself.
    EXPECT_FALSE(LocalSceneStore::WriteScene(root_, "spray", "de_dust2", "a", ".json", "", "new",
                                             error, kLocalSceneByteLimit, true));
    EXPECT_TRUE(Write(root_, "", error)) << error;
    EXPECT_FALSE(fs::is_symlink(folder / "a.json"));
    EXPECT_EQ(Get(folder / "a.json"), "new");
    EXPECT_EQ(Tree(outside_), before_);
}

TEST_F(SceneLinksTest, APipeNamedAsASceneIsRefusedWithoutWaitingForAWriter) {
    const fs::path folder = root_ / "prefire" / "de_dust2";
    fs::create_directories(folder);
    // Opening a pipe for reading normally blocks until some process opens it for writing, so a
    // careless read would hang the test. The ASSERT matters because a missing file gives the same
    // error text: without the pipe the test would pass and prove nothing.
    ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    std::string bytes;
    std::string error;
    EXPECT_FALSE(LocalSceneStore::ReadScene(root_, "prefire", "de_dust2", "pipe", ".txt", "", bytes,
                                            error, kLocalSceneByteLimit));
    EXPECT_EQ(error, "Local scene file is missing or is not a regular file.");
}

}  // namespace
}  // namespace vorelix::content
