/*
 * Exercises the functions that write, read, list and delete scene files on disk at
 * root/module/map/name.extension, with a key folder between map and name when a key is given. Most
 * tests lay out a folder tree with the fixture's Put, run a table of cases through one function,
 * then compare the returned bool, the exact error text and what is left in the outputs or on disk.
 * Success goes with an empty error, and several tests fill the outputs with "stale" first, so a
 * call that left them untouched would be noticed. The error texts are compared literally, so
 * rewording one means changing it here too.
 */
#include "content/local_scene_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

using testing::SceneRootTest;
namespace fs = std::filesystem;

// A device name is refused only when it is the whole stem, in any letter case: "COM1" is refused,
// while "COM10" and "LPT" pass because they are not devices. Length counts too, with 64 letters
// accepted and 65 refused.
TEST(SafeSceneNameTest, AcceptsOneToSixtyFourLettersDigitsUnderscoresAndHyphensButNoDevice) {
    const struct {
        // A std::string and not a C string, because one case holds a NUL as its fourth byte. Read
        // as a C string it would end after "nul" and merely repeat the device name case.
        std::string name;
        bool safe;
    } cases[] = {
        {"de_dust2", true},
        {"A-z_09", true},
        {"x", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"scene.json", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"two words", false},
        {"caf\xc3\xa9", false},
        {std::string("nul\0", 4), false},
        // Windows device names, in any letter case, with or without an extension.
        {"CON", false},
        {"prn", false},
        {"Aux", false},
        {"nUL", false},
        {"COM1", false},
        {"com9", false},
        {"LPT1", false},
        {"lpt9", false},
        {"nul.json", false},
        {"Com1.txt", false},
        {"name.", false},
        {"name ", false},
        // Names that only begin like one.
        {"CONSOLE", true},
        {"nul_1", true},
        {"COM10", true},
        {"LPT", true},
        {"AUX-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeSceneName(c.name), c.safe);
    }
}

// The module and extension are matched in their exact letter case. The key may be empty, which
// means no key folder, but a key that is given has to pass the same kind of name check as the map:
// "a.b" fails on its dot.
TEST_F(SceneRootTest, ALocationNeedsAnAbsoluteRootAndExactModuleAndExtension) {
    const struct {
        const char* label;
        fs::path root;
        const char* module;
        const char* map;
        const char* extension;
        const char* key;
        bool valid;
    } cases[] = {
        {"prefire text scene", root_, "prefire", "de_dust2", ".txt", "", true},
        {"spray scene under a key", root_, "spray", "de_mirage", ".json", "ak47", true},
        {"sniper scene", root_, "sniper", "de_inferno", ".json", "", true},
        {"module with a capital", root_, "Prefire", "de_dust2", ".txt", "", false},
        {"extension with capitals", root_, "spray", "de_dust2", ".JSON", "", false},
        {"unknown extension", root_, "spray", "de_dust2", ".gz", "", false},
        {"unknown module", root_, "replays", "de_dust2", ".json", "", false},
        {"relative root", "scenes", "spray", "de_dust2", ".json", "", false},
        {"empty root", fs::path(), "spray", "de_dust2", ".json", "", false},
        {"unsafe map", root_, "spray", "../etc", ".json", "", false},
        {"unsafe key", root_, "spray", "de_dust2", ".json", "a.b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(
            LocalSceneStore::ValidateLocation(c.root, c.module, c.map, c.extension, c.key, error),
            c.valid);
        // Whichever part is wrong, the message is the same, so a caller cannot tell from it
        // whether the root, module, map, extension or key was refused.
        EXPECT_EQ(error, c.valid ? "" : "Local scene directory or scene key is invalid.");
    }
}

// Writes and reads the same scene name without and with a key. The second file lies one folder
// deeper, so both can exist together and the second write still counts as new.
TEST_F(SceneRootTest, AWrittenSceneLandsAtItsPathAndReadsBack) {
    const struct {
        const char* key;
        fs::path file;
    } cases[] = {
        {"", root_ / "spray" / "de_dust2" / "first.json"},
        {"ak47", root_ / "spray" / "de_dust2" / "ak47" / "first.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Prefilled so that the check for an empty error proves the call cleared it, and did not
        // just leave it alone.
        std::string error = "stale";
        ASSERT_TRUE(LocalSceneStore::WriteScene(root_, "spray", "de_dust2", "first", ".json", c.key,
                                                "{\"a\":1}", error, kLocalSceneByteLimit, true))
            << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(Get(c.file), "{\"a\":1}");
        // The pending file is named by adding ".pending" to the full file name, as in
        // first.json.pending. None may remain once the write has succeeded.
        EXPECT_FALSE(fs::exists(c.file.string() + ".pending"));
        std::string bytes;
        error = "stale";
        ASSERT_TRUE(LocalSceneStore::ReadScene(root_, "spray", "de_dust2", "first", ".json", c.key,
                                               bytes, error, kLocalSceneByteLimit))
            << error;
        EXPECT_EQ(bytes, "{\"a\":1}");
        EXPECT_EQ(error, "");
    }
}

// The two cases differ only in the last argument of WriteScene: with true an existing destination
// makes the write fail and keeps its old bytes, with false the new content takes its place.
TEST_F(SceneRootTest, MustBeNewKeepsAnExistingSceneAndReplacingOverwritesIt) {
    const fs::path file = root_ / "prefire" / "de_nuke" / "route.txt";
    const struct {
        const char* label;
        bool must_be_new;
        bool written;
        const char* after;
    } cases[] = {
        {"must be new", true, false, "earlier"},
        {"replace", false, true, "later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Put back before each case, so that neither depends on what the one before did to the
        // file.
        Put(file, "earlier");
        std::string error;
        EXPECT_EQ(LocalSceneStore::WriteScene(root_, "prefire", "de_nuke", "route", ".txt", "",
                                              "later", error, kLocalSceneByteLimit, c.must_be_new),
                  c.written);
        EXPECT_EQ(error, c.written ? ""
                                   : "Local scene file could not be committed; the destination "
                                     "may already exist.");
        EXPECT_EQ(Get(file), c.after);
        // Comparing the whole folder also shows that the refused write left no pending file
        // behind, which a look at route.txt alone would miss.
        EXPECT_EQ(Tree(file.parent_path()),
                  (std::map<std::string, std::string>{{"route.txt", c.after}}));
    }
}

TEST_F(SceneRootTest, AStalePendingFileIsReplacedByTheNextWrite) {
    // The leftover is 28 bytes and the new scene 2, so a write that reused the old file without
    // cutting it short would leave a tail after "{}".
    Put(root_ / "sniper" / "de_vertigo" / "peek.json.pending", "a longer stale pending write");
    std::string error;
    // The write asks for a new file and still succeeds: a leftover pending file does not count as
    // an existing scene, only the destination does.
    ASSERT_TRUE(LocalSceneStore::WriteScene(root_, "sniper", "de_vertigo", "peek", ".json", "",
                                            "{}", error, kLocalSceneByteLimit, true))
        << error;
    EXPECT_EQ(Tree(root_ / "sniper" / "de_vertigo"),
              (std::map<std::string, std::string>{{"peek.json", "{}"}}));
}

// Both ends of the size range are allowed: with a limit of 8, contents of 1 and 8 bytes are
// written, and 0 and 9 are refused. A bad stem or module gives the same message as bad content.
TEST_F(SceneRootTest, WritesRefuseBadNamesAndContentOutsideOneToTheLimit) {
    constexpr std::uint64_t kLimit = 8;
    const struct {
        const char* label;
        const char* module;
        const char* name;
        std::string content;
        bool written;
    } cases[] = {
        {"one byte", "spray", "a", "x", true},
        {"exactly the limit", "spray", "b", std::string(kLimit, 'x'), true},
        {"empty", "spray", "c", "", false},
        {"one above the limit", "spray", "d", std::string(kLimit + 1, 'x'), false},
        {"unsafe stem", "spray", "../e", "x", false},
        {"stem with a dot", "spray", "e.old", "x", false},
        {"a device name", "spray", "nul", "x", false},
        {"a device name in capitals", "spray", "COM3", "x", false},
        {"bad module", "Spray", "f", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(LocalSceneStore::WriteScene(root_, c.module, "de_dust2", c.name, ".json", "",
                                              c.content, error, kLimit, false),
                  c.written);
        EXPECT_EQ(error, c.written ? "" : "Local scene name or content is invalid.");
    }
    // Lists the whole root, so a refused write must leave no trace. In particular, the stem "../e"
    // puts no file in the folder above, and the module "Spray" gets no folder of its own.
    EXPECT_EQ(Tree(root_), (std::map<std::string, std::string>{
                               {"spray", "<dir>"},
                               {"spray/de_dust2", "<dir>"},
                               {"spray/de_dust2/a.json", "x"},
                               {"spray/de_dust2/b.json", std::string(kLimit, 'x')},
                           }));
}

// The content and names here are good, so the failure comes from the path alone: a regular file
// stands where the module folder has to be, and the write reports it instead of replacing it.
TEST_F(SceneRootTest, AFolderInTheWayOfTheChainFailsTheWrite) {
    Put(root_ / "spray", "a file where the module folder belongs");
    std::string error;
    EXPECT_FALSE(LocalSceneStore::WriteScene(root_, "spray", "de_dust2", "a", ".json", "", "x",
                                             error, kLocalSceneByteLimit, false));
    EXPECT_EQ(error, "Local scene directory is invalid.");
}

// The limit is the caller's argument, here 16: the file of 16 bytes is read whole, while those of
// 0 and 17 bytes are refused with one shared message.
TEST_F(SceneRootTest, ReadsKeepToOneByteThroughTheLimit) {
    constexpr std::uint64_t kLimit = 16;
    const fs::path folder = root_ / "prefire" / "de_dust2";
    Put(folder / "empty.txt", "");
    Put(folder / "full.txt", std::string(kLimit, 'f'));
    Put(folder / "over.txt", std::string(kLimit + 1, 'o'));
    // A directory that carries the scene extension. It exists, yet it is reported in the same
    // words as a missing file, since it is not a regular one.
    fs::create_directories(folder / "folder.txt");
    const struct {
        const char* name;
        // Doubles as the expected result: the loop takes an empty text to mean that the read must
        // succeed.
        const char* error;  // empty: read
    } cases[] = {
        {"full", ""},
        {"empty", "Local scene file is empty or exceeds its size limit."},
        {"over", "Local scene file is empty or exceeds its size limit."},
        {"missing", "Local scene file is missing or is not a regular file."},
        {"folder", "Local scene file is missing or is not a regular file."},
        {"bad.name", "Local scene name is invalid."},
        {"Aux", "Local scene name is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed read must empty the output as well, so a caller never takes old bytes for the
        // scene. The size check below expects 0 in that case.
        std::string bytes = "stale";
        std::string error;
        EXPECT_EQ(LocalSceneStore::ReadScene(root_, "prefire", "de_dust2", c.name, ".txt", "",
                                             bytes, error, kLimit),
                  *c.error == '\0');
        // No file named "bad.name.txt" or "Aux.txt" was put here, yet the message is about the
        // name and not about a missing file, so the name check decides first.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bytes.size(), *c.error == '\0' ? kLimit : 0);
    }
}

// ReadScenesOfMap takes no limit argument, so kLocalSceneByteLimit applies to each file it reads,
// and the message adds the name of the file that broke it.
TEST_F(SceneRootTest, AMapReadTakesScenesUpToTwoMebibytes) {
    const fs::path folder = root_ / "spray" / "de_dust2";
    const struct {
        const char* label;
        std::uint64_t size;
        const char* error;
    } cases[] = {
        {"exactly 2 MiB", kLocalSceneByteLimit, ""},
        {"one byte more", kLocalSceneByteLimit + 1,
         "Local scene file is empty or exceeds its size limit: sized.json"},
        {"empty", 0, "Local scene file is empty or exceeds its size limit: sized.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the files of the case before, so the count below is of this case's two files
        // only.
        fs::remove_all(folder);
        Put(folder / "small.json", "{}");
        Put(folder / "sized.json", std::string(c.size, 's'));
        std::vector<LocalSceneFile> scenes;
        std::string error;
        EXPECT_EQ(LocalSceneStore::ReadScenesOfMap(root_, "spray", "de_dust2", ".json", "", scenes,
                                                   error),
                  *c.error == '\0');
        EXPECT_EQ(error, c.error);
        // One unfit file fails the read of the whole map: the good small.json is not handed out
        // either, so the count is 2 or 0 and never 1.
        EXPECT_EQ(scenes.size(), *c.error == '\0' ? 2u : 0u);
    }
}

// Shows how the two calls differ on the same folder. ListSceneNames passes over entries that are
// no scene, while ReadScenesOfMap fails on an entry that has the extension but a bad stem. Both
// ignore files of another extension.
TEST_F(SceneRootTest, ListingsSortByteWiseAndSkipWhatIsNoSceneWhileAMapReadFailsOnIt) {
    const fs::path folder = root_ / "sniper" / "de_dust2";
    for (const char* name : {"b", "C", "ab", "a", "a-1", "Z_9"}) {
        // Each file holds its own name as content, so the map read can be checked for pairing the
        // right bytes with the right name after sorting.
        Put(folder / (std::string(name) + ".json"), name);
    }
    Put(folder / "other.txt", "the other extension");
    // Its last extension is ".gz", so it is no ".json" scene even though that text is in its name.
    Put(folder / "archive.json.gz", "not this extension either");
    fs::create_directories(folder / "folder.json");
    // Byte order puts capitals before small letters, so "C" and "Z_9" come first. "a" precedes the
    // longer names that begin with it, and "a-1" precedes "ab" because the hyphen is a lower byte
    // than the letter b.
    const std::vector<std::string> sorted = {"C", "Z_9", "a", "a-1", "ab", "b"};

    std::vector<std::string> names;
    std::string error = "stale";
    ASSERT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "sniper", "de_dust2", ".json", "", names, error))
        << error;
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(error, "");

    // A folder named like a scene is read, and refused, by the map read.
    fs::remove(folder / "folder.json");
    std::vector<LocalSceneFile> scenes;
    ASSERT_TRUE(
        LocalSceneStore::ReadScenesOfMap(root_, "sniper", "de_dust2", ".json", "", scenes, error))
        << error;
    std::vector<std::string> read_names;
    for (const LocalSceneFile& scene : scenes) {
        read_names.push_back(scene.name);
        EXPECT_EQ(scene.content, scene.name);
    }
    EXPECT_EQ(read_names, sorted);

    // The space makes the stem unfit while the extension still matches, so this one file parts the
    // two calls: the listing stays as it was and the map read fails.
    Put(folder / "bad name.json", "unsafe stem");
    ASSERT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "sniper", "de_dust2", ".json", "", names, error));
    EXPECT_EQ(names, sorted);
    EXPECT_FALSE(
        LocalSceneStore::ReadScenesOfMap(root_, "sniper", "de_dust2", ".json", "", scenes, error));
    EXPECT_EQ(error,
              "Local scene directory contains an invalid name or too many scenes: bad name.json");
    // The vector still held the six scenes of the earlier read, so this proves that the failure
    // cleared it.
    EXPECT_TRUE(scenes.empty());
}

// A good scene lies beside the bad entry in each case, so the message has to pick out the right
// one of the two, and the good scene must not be returned.
TEST_F(SceneRootTest, AMapReadNamesTheFileThatFailedIt) {
    const fs::path folder = root_ / "prefire" / "de_dust2";
    const struct {
        const char* label;
        const char* file;  // placed beside a good scene
        bool folder;
        std::string error;
    } cases[] = {
        {"an empty scene", "empty.txt", false,
         "Local scene file is empty or exceeds its size limit: empty.txt"},
        {"a folder", "folder.txt", true,
         "Local scene file is missing or is not a regular file: folder.txt"},
        {"a name with a dot", "a.b.txt", false,
         "Local scene directory contains an invalid name or too many scenes: a.b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder);
        Put(folder / "good.txt", "x");
        if (c.folder) {
            fs::create_directories(folder / c.file);
        } else {
            // The first letter of the file name chooses the content: only "empty.txt" begins with
            // e and is written empty. A new case whose file begins with e would be written empty
            // too.
            Put(folder / c.file, *c.file == 'e' ? "" : "x");
        }
        std::vector<LocalSceneFile> scenes;
        std::string error;
        EXPECT_FALSE(LocalSceneStore::ReadScenesOfMap(root_, "prefire", "de_dust2", ".txt", "",
                                                      scenes, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(scenes.empty());
    }
}

// No folder is an ordinary state for a listing, which succeeds with nothing in it. For reading a
// map or listing the maps, having nothing to return is a failure with its own message.
TEST_F(SceneRootTest, AMissingSceneFolderListsEmptyButHasNoScenesToRead) {
    std::vector<std::string> names = {"stale"};
    std::string error = "stale";
    EXPECT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "spray", "de_anubis", ".json", "", names, error));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(error, "");

    std::vector<LocalSceneFile> scenes;
    EXPECT_FALSE(
        LocalSceneStore::ReadScenesOfMap(root_, "spray", "de_anubis", ".json", "", scenes, error));
    EXPECT_EQ(error, "No local scenes exist for this map.");

    std::vector<std::string> maps;
    EXPECT_FALSE(LocalSceneStore::ListMaps(root_, "spray", ".json", "", maps, error));
    EXPECT_EQ(error, "No local scene maps exist for this module.");

    // A file in place of the map folder is not the same as a missing folder: the listing that
    // succeeded above now fails.
    Put(root_ / "spray" / "de_anubis", "a file where the scene folder belongs");
    EXPECT_FALSE(
        LocalSceneStore::ListSceneNames(root_, "spray", "de_anubis", ".json", "", names, error));
    EXPECT_EQ(error, "Local scene directory is invalid.");
}

// The cap is 256 scenes in a folder. Going over it fails the call outright; neither function
// returns the first 256 and drops the rest.
TEST_F(SceneRootTest, TwoHundredFiftySixScenesListAndReadButNotOneMore) {
    const fs::path folder = root_ / "prefire" / "de_dust2";
    // Makes s0 to s255, exactly the cap; s256 added further down is the 257th.
    for (int index = 0; index < 256; ++index) {
        Put(folder / ("s" + std::to_string(index) + ".txt"), "x");
    }
    std::vector<std::string> names;
    std::vector<LocalSceneFile> scenes;
    std::string error;
    EXPECT_TRUE(
        LocalSceneStore::ListSceneNames(root_, "prefire", "de_dust2", ".txt", "", names, error));
    EXPECT_EQ(names.size(), 256u);
    EXPECT_TRUE(
        LocalSceneStore::ReadScenesOfMap(root_, "prefire", "de_dust2", ".txt", "", scenes, error));
    EXPECT_EQ(scenes.size(), 256u);

    Put(folder / "s256.txt", "x");
    EXPECT_FALSE(
        LocalSceneStore::ListSceneNames(root_, "prefire", "de_dust2", ".txt", "", names, error));
    EXPECT_EQ(error, "Local scene directory contains too many scenes.");
    // The names from the successful listing above must be gone, so a caller cannot mistake them
    // for a shortened result.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(
        LocalSceneStore::ReadScenesOfMap(root_, "prefire", "de_dust2", ".txt", "", scenes, error));
    // The 257th file the folder yields is named, whichever that is.
    const std::string prefix =
        "Local scene directory contains an invalid name or too many scenes: s";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(error.ends_with(".txt"));
    EXPECT_TRUE(scenes.empty());
}

// A map is listed only for a scene lying directly in the folder looked at. The scene of de_mirage
// is under "ak47", so the map is absent without a key and is the only one with that key.
TEST_F(SceneRootTest, MapsAreListedOnlyWhenTheyHoldASceneOfTheExtensionUnderTheKey) {
    const fs::path module = root_ / "spray";
    Put(module / "de_dust2" / "a.json", "{}");
    Put(module / "de_mirage" / "ak47" / "b.json", "{}");
    Put(module / "de_nuke" / "only.txt", "the other extension");
    // Has the right extension but an unfit stem, so it does not make de_train a map with scenes.
    Put(module / "de_train" / "bad stem.json", "unsafe stem");
    Put(module / "bad map" / "c.json", "unsafe map name");
    // Fits the naming rule despite its capital, and sorts before de_dust2 because a capital C is a
    // lower byte than a small d.
    Put(module / "Cs_office" / "d.json", "{}");
    Put(module / "de_file.json", "a file, not a map folder");
    const struct {
        const char* key;
        std::vector<std::string> maps;
    } cases[] = {
        {"", {"Cs_office", "de_dust2"}},
        {"ak47", {"de_mirage"}},
        {"m4a1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<std::string> maps = {"stale"};
        std::string error;
        // The result follows from the list: finding no map at all is a failure, as with the key
        // "m4a1", and the "stale" entry must be cleared then too.
        EXPECT_EQ(LocalSceneStore::ListMaps(root_, "spray", ".json", c.key, maps, error),
                  !c.maps.empty());
        EXPECT_EQ(maps, c.maps);
        EXPECT_EQ(error, c.maps.empty() ? "No local scene maps exist for this module." : "");
    }
    std::vector<std::string> maps;
    std::string error;
    // A module the store does not accept has a message of its own, so it can be told apart from a
    // good module without maps.
    EXPECT_FALSE(LocalSceneStore::ListMaps(root_, "Spray", ".json", "", maps, error));
    EXPECT_EQ(error, "Local scene directory or module is invalid.");
}

// The same cap of 256 holds for the maps of a module, m0 to m255 here. Each needs a scene inside,
// since a map without one is not listed and would not bring the count to the cap.
TEST_F(SceneRootTest, TwoHundredFiftySixMapsListButNotOneMore) {
    for (int index = 0; index < 256; ++index) {
        Put(root_ / "sniper" / ("m" + std::to_string(index)) / "a.json", "{}");
    }
    std::vector<std::string> maps;
    std::string error;
    EXPECT_TRUE(LocalSceneStore::ListMaps(root_, "sniper", ".json", "", maps, error)) << error;
    EXPECT_EQ(maps.size(), 256u);

    Put(root_ / "sniper" / "m256" / "a.json", "{}");
    EXPECT_FALSE(LocalSceneStore::ListMaps(root_, "sniper", ".json", "", maps, error));
    EXPECT_EQ(error, "Local scene map limit exceeded.");
    // Going over the cap also empties the 256 maps that the earlier call had filled in.
    EXPECT_TRUE(maps.empty());
}

// The cases run in order on one tree. The first removes a.json and the second asks for it again,
// which succeeds because the scene is gone either way.
TEST_F(SceneRootTest, DeletingRemovesTheSceneAndAMissingOneCountsAsDeleted) {
    Put(root_ / "spray" / "de_dust2" / "ak47" / "a.json", "{}");
    Put(root_ / "spray" / "de_dust2" / "ak47" / "keep.json", "{}");
    const struct {
        const char* label;
        fs::path root;
        const char* name;
        const char* error;
    } cases[] = {
        {"an existing scene", root_, "a", ""},
        {"the same again", root_, "a", ""},
        {"never written", root_, "never", ""},
        {"a root given with dot elements", root_ / "." / "x" / "..", "keep", ""},
        {"an unsafe name", root_, "../keep", "Local scene deletion path is invalid."},
        {"a device name", root_, "PRN", "Local scene deletion path is invalid."},
        {"a relative root", "root", "keep", "Local scene deletion path is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error = "stale";
        EXPECT_EQ(LocalSceneStore::DeleteScene(c.root, "spray", "de_dust2", c.name, ".json", "ak47",
                                               error),
                  *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
    // Deleting takes the file and leaves its folders, even when they are empty.
    EXPECT_EQ(Tree(root_), (std::map<std::string, std::string>{
                               {"spray", "<dir>"},
                               {"spray/de_dust2", "<dir>"},
                               {"spray/de_dust2/ak47", "<dir>"},
                           }));
}

// One replay can lie in three places: compressed or plain in the map's own replays folder, and
// plain under root/replays/module/map. A single call has to clear them all, or a copy left behind
// would outlive the deletion.
TEST_F(SceneRootTest, DeletingAReplayRemovesEachOfItsFilesForItsModule) {
    const std::vector<fs::path> sniper = {
        root_ / "sniper" / "de_dust2" / "replays" / "r1.json.gz",
        root_ / "sniper" / "de_dust2" / "replays" / "r1.json",
        root_ / "replays" / "sniper" / "de_dust2" / "r1.json",
    };
    // Same map and replay name under the other module. It must survive the sniper deletion, which
    // shows that the module is part of what is matched.
    const fs::path spray = root_ / "replays" / "spray" / "de_dust2" / "r1.json";
    for (const fs::path& file : sniper) {
        Put(file, "replay");
    }
    Put(spray, "replay");

    std::string error = "stale";
    ASSERT_TRUE(LocalSceneStore::DeleteReplay(root_, "sniper", "de_dust2", "r1", error)) << error;
    EXPECT_EQ(error, "");
    for (const fs::path& file : sniper) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(spray));
    ASSERT_TRUE(LocalSceneStore::DeleteReplay(root_, "spray", "de_dust2", "r1", error)) << error;
    EXPECT_FALSE(fs::exists(spray));
    // As with scenes, deleting a replay that is already gone succeeds.
    EXPECT_TRUE(LocalSceneStore::DeleteReplay(root_, "spray", "de_dust2", "r1", error)) << error;

    // Scenes may belong to "prefire", but replays may not be deleted for it; "Spray" fails on its
    // capital. The calls after the loop show that the map and the replay name are checked against
    // device names as well.
    for (const char* module : {"prefire", "Spray"}) {
        EXPECT_FALSE(LocalSceneStore::DeleteReplay(root_, module, "de_dust2", "r1", error));
        EXPECT_EQ(error, "Local Replay deletion path is invalid.");
    }
    EXPECT_FALSE(LocalSceneStore::DeleteReplay(root_, "spray", "CON", "r1", error));
    EXPECT_EQ(error, "Local Replay deletion path is invalid.");
    EXPECT_FALSE(LocalSceneStore::DeleteReplay(root_, "sniper", "de_dust2", "lpt2", error));
    EXPECT_EQ(error, "Local Replay deletion path is invalid.");
}

// VerifySafePath puts the caller's label, here "Check", at the front of its message. The target
// need not exist, nor its folder, so a path can be tested before the first write to it.
TEST_F(SceneRootTest, ASafePathStaysInsideTheRootAndIsNoFolder) {
    Put(root_ / "spray" / "de_dust2" / "a.json", "{}");
    Put(root_ / "file", "a file where a folder belongs");
    const struct {
        const char* label;
        // Dot-dot elements are resolved before the comparison with the root:
        // root/spray/../../outside/a.json begins with the root's own elements but ends up beside
        // it, and is refused as escaped.
        fs::path target;
        const char* error;
    } cases[] = {
        {"an existing file", root_ / "spray" / "de_dust2" / "a.json", ""},
        {"a file not written yet", root_ / "spray" / "new" / "b.json", ""},
        {"outside the root", outside_ / "a.json", "Check escaped its root."},
        {"the root's parent by dot-dot", root_ / ".." / "outside" / "a.json",
         "Check escaped its root."},
        {"dot-dot after an element inside", root_ / "spray" / ".." / ".." / "outside" / "a.json",
         "Check escaped its root."},
        {"a relative target", "root/a.json", "Check escaped its root."},
        {"a folder", root_ / "spray" / "de_dust2", "Check path contains a link or is not a file."},
        {"the root itself", root_, "Check path contains a link or is not a file."},
        {"below a file", root_ / "file" / "a.json", "Check path contains a link or is not a file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        // The root itself gets the second message and not the first: it has not escaped, but it is
        // a folder. A target below a regular file gets that message too, so the elements on the
        // way are checked and not just the last.
        EXPECT_EQ(LocalSceneStore::VerifySafePath(root_, c.target, "Check", error),
                  *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace vorelix::content
