/*
 * Checks how a map's practice scenes are loaded, either from an encrypted pack or from a local
 * folder, and that the built-in catalogue is in order. For the pack route, catalogue rows become
 * path and text pairs, TestPack writes them into a pack in memory, and the source reads them back
 * through an opened PackedContentStore. The local route writes text files under the scene root and
 * switches the source over with SetUseLocal. Reset drops the store, the root, the mode and the
 * counters, so it has to come before the setters. The store is handed over by pointer and must
 * outlive the loads that use it.
 */
#include "content/prefire_scene_source.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "content/scenario/prefire_scene_catalog.h"
#include "content/writer/content_pack_writer.h"
#include "os/sha256.h"
#include "tests/unit/content/scene_root.h"

namespace vorelix::content {
namespace {

// A scene that parses with the # line in it. It has two setpos lines but yields one target, which
// the official load test checks.
constexpr std::string_view kScene =
    "5 0.600000024\n"
    "setpos 1.000000 2.000000 67.000000;setang 0.000000 90.000000 0.000000\n"
    "# authoringId 0c6f9b1a-7d2e-4f3a-8b4c-5d6e7f8091a2\n"
    "setpos 10.000000 20.000000 94.000000;setang 1.000000 2.000000 0.000000;false\n";
// Starts like a scene, but its last line carries no setpos, so the parser refuses it for an
// unrecognized data line.
constexpr std::string_view kBadScene = "5 0.5\nsetpos 1 2 3;setang 4 5 6\n1 2 3 4\n";

// Keeps the catalogue's order, which the load tests rely on for expected ids and for picking the
// third row. The pointers lead to the rows themselves, not to copies, so those rows must outlive
// the call. An unknown map gives an empty list.
std::vector<const PrefireSceneCatalogRow*> RowsOf(std::string_view map) {
    std::vector<const PrefireSceneCatalogRow*> rows;
    for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
        if (row.map == map) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// A pack made by the pack tool's library from the given files, opened in a store.
class TestPack {
  public:
    // Fills the key pieces with a fixed pattern, material 3, 10, 17 and so on, mask 0x3C, 0x3D,
    // 0x3E, so each run uses the same ones. They are kept because OpenIn must present the pieces
    // the pack was written with.
    explicit TestPack(const std::vector<std::pair<std::string_view, std::string_view>>& files) {
        for (std::size_t i = 0; i < pieces_.material.size(); ++i) {
            pieces_.material[i] = static_cast<std::uint8_t>(i * 7 + 3);
            pieces_.mask[i] = static_cast<std::uint8_t>(0x3C ^ i);
        }
        pieces_.context = "prefire source test";
        std::vector<ContentPackSource> sources;
        for (const auto& [path, text] : files) {
            sources.push_back({std::string(path), {text.begin(), text.end()}});
        }
        std::string error;
        // An ASSERT cannot be used in a constructor, so a failed write is only recorded here and
        // construction goes on. Tests therefore assert OpenIn before they load from the pack.
        EXPECT_TRUE(WriteContentPack(sources, pieces_, plan_, bytes_, digest_, error)) << error;
    }

    // Flips a byte inside the ciphertext of the entry at `path`; the pack's digest follows, so
    // only that entry's own tag can tell.
    void TamperWith(std::string_view path) {
        for (const ContentPackPlanEntry& entry : plan_.entries) {
            if (entry.path == path) {
                // Entry offsets count from the end of the index. With an index of 200 bytes and an
                // offset of 50, the flip lands 250 bytes past the fixed part plus the nonce, on
                // the first byte after the entry's nonce. Flipping one bit always changes the
                // byte, and a second call on the same path would put it back.
                const std::size_t at = kContentPackFixedSize + plan_.header.index_length +
                                       entry.record.offset + kContentPackNonceSize;
                bytes_.at(at) ^= 0x01;
            }
        }
        os::Sha256::Compute(bytes_, digest_);
    }

    // Uses the bytes and digest as they stand now, so any TamperWith call has to come first.
    bool OpenIn(PackedContentStore& store) const {
        return store.Open(bytes_, digest_, pieces_.mask, pieces_.material, pieces_.context);
    }

  private:
    ContentPackKeyPieces pieces_;
    ContentPackPlan plan_;
    std::vector<std::uint8_t> bytes_;
    // Must match bytes_ whenever the pack is opened; whatever changes the bytes has to compute it
    // again.
    os::Sha256Digest digest_{};
};

std::vector<std::string> IdsOf(const std::vector<PreAimPractice>& practices) {
    std::vector<std::string> ids;
    for (const PreAimPractice& practice : practices) {
        ids.push_back(practice.id);
    }
    return ids;
}

TEST(PrefireSceneCatalogTest, RowsAreGroupedSortedAndPathsFollowMapAndScene) {
    const auto rows = PrefireSceneCatalog();
    ASSERT_EQ(rows.size(), 79U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].path, "scripts/ai/_v/10/preaim/" + std::string(rows[i].map) + "/" +
                                    std::string(rows[i].scene) + ".txt");
        if (i > 0) {
            // The comparison is strict, so besides the order it also rules out two rows with the
            // same map and scene.
            EXPECT_TRUE(rows[i - 1].map < rows[i].map ||
                        (rows[i - 1].map == rows[i].map && rows[i - 1].scene < rows[i].scene))
                << rows[i].path;
        }
    }
    // The nine counts add up to 79, the size asserted above, so no row can belong to a map outside
    // this table.
    const struct {
        std::string_view map;
        std::size_t count;
    } counts[] = {{"de_ancient", 5},  {"de_anubis", 7},  {"de_dust2", 11},
                  {"de_inferno", 18}, {"de_mirage", 13}, {"de_nuke", 9},
                  {"de_overpass", 7}, {"de_train", 4},   {"de_vertigo", 5}};
    for (const auto& c : counts) {
        EXPECT_EQ(RowsOf(c.map).size(), c.count) << c.map;
    }
}

// Tests share one source within a body, so its counters and settings carry over from load to load
// until Reset is called.
class PrefireSceneSourceTest : public testing::SceneRootTest {
  protected:
    // Gives each row of the map the same valid text. Tests can then spoil a single entry and know
    // that the others are not the cause of a failure.
    static std::vector<std::pair<std::string_view, std::string_view>> GoodFilesOf(
        std::string_view map) {
        std::vector<std::pair<std::string_view, std::string_view>> files;
        for (const PrefireSceneCatalogRow* row : RowsOf(map)) {
            files.emplace_back(row->path, kScene);
        }
        return files;
    }

    // The file name without .txt becomes the practice's id in a local load.
    void PutLocal(std::string_view map, std::string_view name, std::string_view text) {
        Put(root_ / "prefire" / std::string(map) / (std::string(name) + ".txt"), text);
    }

    PrefireSceneSource source_;
    PackedContentStore store_;
    std::vector<PreAimPractice> practices_;
    std::string error_;
};

TEST_F(PrefireSceneSourceTest, OfficialLoadReadsEveryRowOfTheMapInCatalogueOrder) {
    const TestPack pack(GoodFilesOf("de_dust2"));
    ASSERT_TRUE(pack.OpenIn(store_));
    source_.Reset();
    source_.SetContentStore(&store_);
    EXPECT_TRUE(source_.Ready());

    ASSERT_TRUE(source_.Load("de_dust2", practices_, error_)) << error_;
    EXPECT_EQ(error_, "");
    // The ids are the scene names from the catalogue, and comparing whole lists checks their order
    // as well as their presence.
    std::vector<std::string> expected;
    for (const PrefireSceneCatalogRow* row : RowsOf("de_dust2")) {
        expected.emplace_back(row->scene);
    }
    EXPECT_EQ(IdsOf(practices_), expected);
    EXPECT_EQ(practices_.front().targets.size(), 1U);
    EXPECT_EQ(source_.LoadCount(), 1U);
    EXPECT_EQ(source_.FailureCount(), 0U);
    EXPECT_EQ(source_.EntriesConsidered(), 11U);
    EXPECT_EQ(source_.ScenesLoaded(), 11U);
    EXPECT_EQ(source_.RequestedMap(), "de_dust2");
    EXPECT_EQ(source_.LastError(), "");
}

// de_train has four rows and the third is the bad one. The load reads two scenes, stops at the
// third and never reaches the fourth, so it reports three considered and two loaded, yet hands
// back no practices at all.
TEST_F(PrefireSceneSourceTest, OfficialLoadFailsWholeOnOneBadEntryAndCountsWhy) {
    const std::string_view third = RowsOf("de_train")[2]->path;
    const struct {
        const char* name;
        std::string_view bad_text;  // empty: the entry is left out of the pack
        bool tamper;
        std::string error;
        std::uint64_t open_failures;
        std::uint64_t parse_failures;
        ContentPackStatus status;
        std::uint64_t loaded;
    } cases[] = {
        {"a tampered entry", kScene, true,
         "Prefire content entry could not be opened: " + std::string(third) +
             " (content error=entry-authentication-failed).",
         1, 0, ContentPackStatus::kEntryAuthenticationFailed, 2},
        {"a missing entry", "", false,
         "Prefire content entry could not be opened: " + std::string(third) +
             " (content error=entry-missing).",
         1, 0, ContentPackStatus::kEntryMissing, 2},
        {"an entry that does not parse", kBadScene, false,
         "Prefire content entry is invalid: " + std::string(third) +
             " (Prefire practice contains an unrecognized data line.).",
         0, 1, ContentPackStatus::kNone, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string_view, std::string_view>> files;
        for (const auto& file : GoodFilesOf("de_train")) {
            // The other three entries go in unchanged. The third gets the case's text, or is left
            // out when that text is empty, which is how the missing entry is made.
            if (file.first != third) {
                files.push_back(file);
            } else if (!c.bad_text.empty()) {
                files.emplace_back(file.first, c.bad_text);
            }
        }
        TestPack pack(files);
        if (c.tamper) {
            pack.TamperWith(third);
        }
        // The tampered pack must still open: the damage may only show when the entry itself is
        // read. Each case has its own store, and Reset below makes the source forget the previous
        // one before the new one is set.
        PackedContentStore store;
        ASSERT_TRUE(pack.OpenIn(store)) << c.name;
        source_.Reset();
        source_.SetContentStore(&store);
        // Puts one practice in the output beforehand, so that finding it empty later proves the
        // failed load cleared it.
        practices_.resize(1);
        EXPECT_FALSE(source_.Load("de_train", practices_, error_)) << c.name;
        EXPECT_EQ(error_, c.error) << c.name;
        EXPECT_EQ(source_.LastError(), c.error) << c.name;
        EXPECT_TRUE(practices_.empty()) << c.name;
        EXPECT_EQ(source_.FailureCount(), 1U) << c.name;
        EXPECT_EQ(source_.ContentOpenFailures(), c.open_failures) << c.name;
        EXPECT_EQ(source_.ParseFailures(), c.parse_failures) << c.name;
        EXPECT_EQ(source_.LastContentStatus(), c.status) << c.name;
        EXPECT_EQ(source_.EntriesConsidered(), 3U) << c.name;
        EXPECT_EQ(source_.ScenesLoaded(), c.loaded) << c.name;

        // The next load starts its per-load figures afresh; the totals keep counting.
        EXPECT_FALSE(source_.Load("de_cache", practices_, error_)) << c.name;
        EXPECT_EQ(error_, "No embedded Prefire practice data exists for this map.") << c.name;
        EXPECT_EQ(source_.LastContentStatus(), ContentPackStatus::kNone) << c.name;
        EXPECT_EQ(source_.EntriesConsidered(), 0U) << c.name;
        // Failed loads count as loads too: the bad entry and the map without rows make two of each
        // since Reset.
        EXPECT_EQ(source_.LoadCount(), 2U) << c.name;
        EXPECT_EQ(source_.FailureCount(), 2U) << c.name;
    }
}

// Each case breaks one condition and keeps the rest good, so the message shows which check
// refused. The bad names come with an open store, and the missing store comes with a map that has
// rows.
TEST_F(PrefireSceneSourceTest, RefusesBadMapNamesAndAStoreThatIsNotReady) {
    const std::string long_name(65, 'a');
    const struct {
        const char* name;
        std::string map;
        bool open_store;
        const char* error;
    } cases[] = {
        {"a capital", "De_dust2", true, "Prefire map name is invalid."},
        {"a hyphen", "de-dust2", true, "Prefire map name is invalid."},
        {"empty", "", true, "Prefire map name is invalid."},
        {"65 characters", long_name, true, "Prefire map name is invalid."},
        {"no store", "de_dust2", false, "Prefire ContentStore is not ready."},
        {"a map without rows", "de_cache", true,
         "No embedded Prefire practice data exists for this map."},
    };
    const TestPack pack(GoodFilesOf("de_dust2"));
    ASSERT_TRUE(pack.OpenIn(store_));
    for (const auto& c : cases) {
        source_.Reset();
        source_.SetContentStore(c.open_store ? &store_ : nullptr);
        EXPECT_FALSE(source_.Load(c.map, practices_, error_)) << c.name;
        EXPECT_EQ(error_, c.error) << c.name;
        EXPECT_EQ(source_.LastError(), c.error) << c.name;
        // The name asked for is recorded even when it is refused, the empty one included.
        EXPECT_EQ(source_.RequestedMap(), c.map) << c.name;
        EXPECT_EQ(source_.FailureCount(), 1U) << c.name;
        // Ready depends on the store being there, not on how the last load went.
        EXPECT_EQ(source_.Ready(), c.open_store) << c.name;
    }
}

TEST_F(PrefireSceneSourceTest, OfficialListMapsGivesTheNineCatalogueMaps) {
    // The leftover name must be gone from the final list, so a listing replaces what the caller
    // passed in instead of adding to it.
    std::vector<std::string> maps = {"stale"};
    source_.Reset();
    EXPECT_FALSE(source_.ListMaps(maps, error_));
    EXPECT_EQ(error_, "Prefire ContentStore is not ready.");

    // The pack holds scenes of de_nuke alone, yet nine maps are listed below: the names come from
    // the catalogue, not from what the pack contains.
    const TestPack pack(GoodFilesOf("de_nuke"));
    ASSERT_TRUE(pack.OpenIn(store_));
    source_.SetContentStore(&store_);
    ASSERT_TRUE(source_.ListMaps(maps, error_)) << error_;
    EXPECT_EQ(maps, (std::vector<std::string>{"de_ancient", "de_anubis", "de_dust2", "de_inferno",
                                              "de_mirage", "de_nuke", "de_overpass", "de_train",
                                              "de_vertigo"}));
    // The listing refused before the store was set has not been counted as a failure.
    EXPECT_EQ(source_.FailureCount(), 0U);
    EXPECT_EQ(source_.LastError(), "");
}

TEST_F(PrefireSceneSourceTest, LocalLoadReadsEveryFileByItsStemOrFailsWhole) {
    // The files are written in reverse order and the ids come back sorted, so the result does not
    // follow the order of creation. The .json file is not even considered, which leaves the count
    // at two.
    PutLocal("de_mirage", "b_route", kScene);
    PutLocal("de_mirage", "a_route", kScene);
    Put(root_ / "prefire" / "de_mirage" / "notes.json", "{}");
    source_.Reset();
    source_.SetLocalRoot(root_);
    source_.SetUseLocal(true);
    ASSERT_TRUE(source_.Load("de_mirage", practices_, error_)) << error_;
    EXPECT_EQ(IdsOf(practices_), (std::vector<std::string>{"a_route", "b_route"}));
    EXPECT_EQ(source_.EntriesConsidered(), 2U);
    EXPECT_EQ(source_.ScenesLoaded(), 2U);
    // No store was set here: in local mode the source is ready without one.
    EXPECT_TRUE(source_.Ready());

    PutLocal("de_mirage", "c_route", kBadScene);
    EXPECT_FALSE(source_.Load("de_mirage", practices_, error_));
    EXPECT_EQ(error_,
              "Local Prefire scene 'c_route' is invalid: Prefire practice contains an "
              "unrecognized data line.");
    EXPECT_TRUE(practices_.empty());
    EXPECT_EQ(source_.ParseFailures(), 1U);
    EXPECT_EQ(source_.FailureCount(), 1U);
    // The two good scenes are not counted, unlike in the official load, where those read before
    // the bad entry are.
    EXPECT_EQ(source_.ScenesLoaded(), 0U);

    // The store's own sentence passes unchanged.
    EXPECT_FALSE(source_.Load("de_nuke", practices_, error_));
    EXPECT_EQ(error_, "No local scenes exist for this map.");
    EXPECT_EQ(source_.LastError(), "No local scenes exist for this map.");
}

#ifndef _WIN32
// The link leads to a valid scene, so following it would make the load succeed. No parse failure
// is counted, as the file is refused before its text is looked at.
TEST_F(PrefireSceneSourceTest, LocalLoadRefusesASceneThatIsALink) {
    Put(outside_ / "elsewhere.txt", kScene);
    std::filesystem::create_directories(root_ / "prefire" / "de_mirage");
    std::filesystem::create_symlink(outside_ / "elsewhere.txt",
                                    root_ / "prefire" / "de_mirage" / "linked.txt");
    source_.Reset();
    source_.SetLocalRoot(root_);
    source_.SetUseLocal(true);
    EXPECT_FALSE(source_.Load("de_mirage", practices_, error_));
    EXPECT_EQ(error_, "Local scene file is missing or is not a regular file: linked.txt");
    EXPECT_TRUE(practices_.empty());
    EXPECT_EQ(source_.ParseFailures(), 0U);
}
#endif

// Folders Load refuses (capitals, hyphens) are no maps to offer.
TEST_F(PrefireSceneSourceTest, LocalListMapsKeepsOnlyNamesLoadAccepts) {
    source_.Reset();
    source_.SetLocalRoot(root_);
    source_.SetUseLocal(true);
    std::vector<std::string> maps;
    // Both folders hold a valid scene, so only their names can keep them out. With nothing else
    // present the listing fails as if there were no maps.
    PutLocal("Ab_c", "route", kScene);
    PutLocal("de-x", "route", kScene);
    EXPECT_FALSE(source_.ListMaps(maps, error_));
    EXPECT_EQ(error_, "No local scene maps exist for this module.");
    EXPECT_TRUE(maps.empty());

    PutLocal("de_overpass", "route", kScene);
    PutLocal("cs_office", "route", kScene);
    ASSERT_TRUE(source_.ListMaps(maps, error_)) << error_;
    EXPECT_EQ(maps, (std::vector<std::string>{"cs_office", "de_overpass"}));
    // Ties the two calls together: a map that is offered must also load, or a player could pick
    // one that is then refused.
    for (const std::string& map : maps) {
        EXPECT_TRUE(source_.Load(map, practices_, error_)) << map << ": " << error_;
    }
    EXPECT_EQ(source_.FailureCount(), 0U);
}

TEST_F(PrefireSceneSourceTest, RecordFailureCountsAndResetForgetsEverything) {
    std::string error;
    // Returns false, so a caller can record a failure and return it in one statement.
    EXPECT_FALSE(source_.RecordFailure("Something went wrong.", error));
    EXPECT_EQ(error, "Something went wrong.");
    EXPECT_EQ(source_.LastError(), "Something went wrong.");
    EXPECT_EQ(source_.FailureCount(), 1U);

    const TestPack pack(GoodFilesOf("de_dust2"));
    ASSERT_TRUE(pack.OpenIn(store_));
    source_.SetContentStore(&store_);
    source_.SetLocalRoot(root_);
    source_.SetUseLocal(true);
    // Fails although the open store has this map, because local mode reads the empty scene root
    // instead. It also leaves a requested map, an error and counts for Reset to clear.
    EXPECT_FALSE(source_.Load("de_dust2", practices_, error_));
    source_.Reset();
    EXPECT_FALSE(source_.Ready());
    EXPECT_FALSE(source_.UseLocal());
    EXPECT_TRUE(source_.LocalRoot().empty());
    EXPECT_EQ(source_.LoadCount(), 0U);
    EXPECT_EQ(source_.FailureCount(), 0U);
    EXPECT_EQ(source_.RequestedMap(), "");
    EXPECT_EQ(source_.LastError(), "");
    // Reset forgot the store: an official load has none.
    EXPECT_FALSE(source_.Load("de_dust2", practices_, error_));
    EXPECT_EQ(error_, "Prefire ContentStore is not ready.");
}

}  // namespace
}  // namespace vorelix::content
