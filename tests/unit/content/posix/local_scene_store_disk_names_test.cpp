// Names only a POSIX disk can hold: Windows device names and control bytes. A map read refuses
// them naming the file console-safe, listings skip them, so a scene folder moved from such a disk
// never hands Windows a name it cannot store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/local_scene_store.h"
#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

using testing::SceneRootTest;
namespace fs = std::filesystem;

TEST_F(SceneRootTest, AMapReadRefusesANameWindowsCannotHoldAndNamesItConsoleSafe) {
    const fs::path folder = root_ / "prefire" / "de_dust2";
    const std::string invalid = "Local scene directory contains an invalid name or too many scenes";
    const struct {
        const char* label;
        std::string file;  // placed beside a good scene
        std::string error;
    } cases[] = {
        {"a device name", "NUL.txt", invalid + ": NUL.txt"},
        {"a device name in small letters", "com1.txt", invalid + ": com1.txt"},
        {"a line break in the name", "two\nlines.txt", invalid + ": two\\x0Alines.txt"},
        {"a backslash and an escape", "a\\x1B\x1B.txt", invalid + ": a\\\\x1B\\x1B.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder);
        Put(folder / "good.txt", "x");
        Put(folder / c.file, "x");
        std::vector<LocalSceneFile> scenes;
        std::string error;
        EXPECT_FALSE(LocalSceneStore::ReadScenesOfMap(root_, "prefire", "de_dust2", ".txt", "",
                                                      scenes, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(scenes.empty());
    }
}

TEST_F(SceneRootTest, DeviceNamesFoundOnTheDiskAreSkippedByListings) {
    Put(root_ / "spray" / "CON" / "a.json", "{}");
    Put(root_ / "spray" / "de_dust2" / "lpt1.json", "{}");
    Put(root_ / "spray" / "de_dust2" / "a.json", "{}");
    std::vector<std::string> maps;
    std::string error;
    ASSERT_TRUE(LocalSceneStore::ListMaps(root_, "spray", ".json", "", maps, error)) << error;
    EXPECT_EQ(maps, std::vector<std::string>{"de_dust2"});
    std::vector<std::string> names;
    ASSERT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "spray", "de_dust2", ".json", "", names, error));
    EXPECT_EQ(names, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vorelix::content
