// The official replays of the pack vorelix_mm embeds: every row of both replay catalogues loads
// through the replay store its module starts, holds a movement of the promised shape on its
// row's map (what the game's walking rule makes of its commands, frame to frame), and the pack
// holds no replay file that no row names.

#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/bot_replay_file_store.h"
#include "content/embedded/embedded_content_pack.h"
#include "content/packed_content_store.h"
#include "content/scenario/replay_catalogs.h"
#include "runtime/main_thread_dispatcher.h"
#include "unit/content/embedded/embedded_pack_test.h"
#include "unit/content/replay/generator/walking_rule_check.h"

namespace vorelix::training {
namespace {

namespace fs = std::filesystem;

class ReplayContentTest : public content::testing::EmbeddedPackTest {
  protected:
    runtime::MainThreadDispatcher dispatcher_;
};

struct ModuleCase {
    std::string_view label;
    std::span<const content::OfficialReplayEntry> catalog;
    bool withDispatcher;  // as the module starts its store
};

TEST_F(ReplayContentTest, EveryCatalogueRowLoadsThroughItsModulesStoreOnItsRowsMap) {
    const ModuleCase cases[] = {
        {"SprayControl", content::SprayReplayCatalog(), false},
        {"Sniper", content::SniperReplayCatalog(), true},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.label);
        BotReplayFileStore store;
        ASSERT_TRUE(store.Start(&store_, c.withDispatcher ? &dispatcher_ : nullptr));
        std::size_t marked = 0;
        for (const content::OfficialReplayEntry& row : c.catalog) {
            SCOPED_TRACE(row.contentPath);
            std::shared_ptr<const BotReplayRecording> recording;
            std::string error;
            ASSERT_TRUE(
                store.LoadRecording(recording, c.catalog, c.label, row.map, row.replay, error))
                << error;
            ASSERT_NE(recording, nullptr);
            EXPECT_EQ(store.Diagnostics().lastContentPath, row.contentPath);
            EXPECT_EQ(recording->map, row.map);
            EXPECT_GE(recording->frames.size(), 128u);
            EXPECT_LE(recording->frames.size(), 640u);
            // A bot given its commands walks as its frames do.
            content::ExpectTheWalkingRuleMovesFrameToFrame(*recording);
            bool history = false;
            bool subticks = false;
            bool buttons = false;
            bool moved = false;
            for (const BotReplayFrame& frame : recording->frames) {
                EXPECT_FALSE(frame.activeWeaponDesignerName.empty());
                history = history || !frame.userCmd.inputHistory.empty();
                subticks = subticks || !frame.userCmd.subtickMoves.empty();
                buttons = buttons || frame.userCmd.buttons0 != 0;
                moved = moved || frame.absVelocity.x != 0.0F || frame.absVelocity.y != 0.0F;
            }
            EXPECT_TRUE(history && subticks && buttons && moved);
            if (recording->sniperAi) {
                ++marked;
                EXPECT_LE(recording->sniperAi->aimReleaseFrame,
                          recording->sniperAi->attackReleaseFrame);
            }
        }
        const BotReplayFileStoreDiagnostics diagnostics = store.Diagnostics();
        EXPECT_EQ(diagnostics.cacheLoads, c.catalog.size());
        EXPECT_EQ(diagnostics.loadFailures, 0u);
        if (c.label == "Sniper") {
            EXPECT_GE(marked, 2u) << "several Sniper replays carry a sniperAi marker";
        } else {
            EXPECT_EQ(marked, 0u);
        }
    }
}

TEST(ReplayContentFilesTest, ThePackHoldsExactlyTheCataloguesReplayFiles) {
    const fs::path input = VORELIX_CONTENT_PACK_INPUT;
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(input)) {
        const std::string path = entry.path().lexically_relative(input).generic_string();
        if (entry.is_regular_file() && path.find("/replays/") != std::string::npos) {
            files.insert(path);
        }
    }
    std::set<std::string> rows;
    for (const auto catalog : {content::SprayReplayCatalog(), content::SniperReplayCatalog()}) {
        for (const content::OfficialReplayEntry& row : catalog) {
            rows.emplace(row.contentPath);
        }
    }
    EXPECT_EQ(files, rows);
    // The generator's table is not packed itself.
    EXPECT_FALSE(fs::exists(input / "rows"));
}

}  // namespace
}  // namespace vorelix::training
