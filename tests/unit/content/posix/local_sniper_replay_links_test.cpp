// Links planted in a local Sniper replay's folder chain, at its files and at its pending name, and
// folders the process may not enter: nothing outside the root is read or written through them.
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "content/local_sniper_replay.h"
#include "content/local_sniper_replay_folder.h"
#include "unit/content/gzip_member.h"
#include "unit/content/replay_fixture.h"
#include "unit/content/scene_root.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;
using testing::Gzip;

class SniperReplayLinksTest : public testing::SceneRootTest {
  protected:
    SniperReplayLinksTest() {
        // A folder laid out as the chain would be, holding a replay a link could lead to.
        Put(outside_ / "de_vertigo" / "replays" / "peek.json.gz", Gzip("{\"from\":\"outside\"}"));
        Put(outside_ / "precious.cfg", "precious");
        before_ = Tree(outside_);
    }

    fs::path Replays() const { return root_ / "sniper" / "de_vertigo" / "replays"; }

    bool Resolve(std::string& document, std::string& error) const {
        return ResolveLocalSniperReplay(root_, "de_vertigo", "peek", document, error);
    }
    bool Save(std::string& error) const {
        return SaveLocalSniperReplay(root_, "de_vertigo", "peek",
                                     testing::TestDocument("de_vertigo"), error);
    }

    Entries before_;  // the folder outside the root as it must stay
};

TEST_F(SniperReplayLinksTest, ALinkedFolderLevelFailsReadingAndSaving) {
    const struct {
        const char* label;
        fs::path link;
        fs::path target;
    } cases[] = {
        {"the sniper folder", root_ / "sniper", outside_},
        {"the map folder", root_ / "sniper" / "de_vertigo", outside_ / "de_vertigo"},
        {"the replays folder", Replays(), outside_ / "de_vertigo" / "replays"},
        {"the map folder, leading nowhere", root_ / "sniper" / "de_vertigo", outside_ / "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(c.target, c.link);
        // Were the link followed, the plain fallback would never be reached; it must not be.
        Put(root_ / "replays" / "sniper" / "de_vertigo" / "peek.json", "{\"from\":\"shared\"}");

        std::string document;
        std::string error;
        EXPECT_FALSE(Resolve(document, error));
        EXPECT_EQ(error, "Local Sniper Replay directory is invalid.");
        EXPECT_EQ(document, "");
        EXPECT_FALSE(Save(error));
        EXPECT_EQ(error, "Local Sniper Replay directory is invalid.");
        EXPECT_EQ(Tree(outside_), before_);
    }
}

TEST_F(SniperReplayLinksTest, AReplayFileThatIsALinkIsRefusedWithoutFallingBack) {
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"the compressed file", "peek.json.gz"},
        {"the plain file", "peek.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        fs::create_directories(Replays());
        fs::create_symlink(outside_ / "de_vertigo" / "replays" / "peek.json.gz",
                           Replays() / c.name);
        Put(root_ / "replays" / "sniper" / "de_vertigo" / "peek.json", "{\"from\":\"shared\"}");

        std::string document;
        std::string error;
        EXPECT_FALSE(Resolve(document, error));
        EXPECT_EQ(error, "Local Sniper Replay is missing or is not a regular file.");
        EXPECT_EQ(document, "");
    }
}

TEST_F(SniperReplayLinksTest, APendingFileThatIsALinkIsRefusedWithItsTargetUntouched) {
    fs::create_directories(Replays());
    fs::create_symlink(outside_ / "precious.cfg", Replays() / "peek.json.gz.pending");

    std::string error;
    EXPECT_FALSE(Save(error));
    EXPECT_EQ(error, "Local Sniper Replay temporary file is invalid.");
    EXPECT_EQ(Tree(outside_), before_);
    EXPECT_EQ(Tree(Replays()), (Entries{{"peek.json.gz.pending", "<link>"}}));
}

// Permission checks that the superuser passes through.
class SniperReplayPermissionsTest : public SniperReplayLinksTest {
  protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            GTEST_SKIP() << "the superuser enters and writes every folder";
        }
        fs::create_directories(Replays());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(Replays(), fs::perms::owner_all, ignored);
    }
};

TEST_F(SniperReplayPermissionsTest, AReplayFolderThatCannotBeSearchedIsNotPassedOver) {
    Put(root_ / "replays" / "sniper" / "de_vertigo" / "peek.json", "{\"from\":\"shared\"}");
    fs::permissions(Replays(), fs::perms::none);
    std::string document;
    std::string error;
    EXPECT_FALSE(Resolve(document, error));
    EXPECT_EQ(error, "Local Sniper Replay could not be inspected.");
    EXPECT_EQ(document, "");
}

TEST_F(SniperReplayPermissionsTest, AReplayFolderThatCannotBeWrittenFailsTheWrite) {
    fs::permissions(Replays(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(Save(error));
    EXPECT_EQ(error, "Local Sniper Replay could not be written.");
    EXPECT_EQ(Tree(Replays()), Entries{});
}

// The opening's sweep removes no link named like a pending file, and looks into no folder reached
// through one: what lies outside the root stays whole.
TEST_F(SniperReplayLinksTest, OpeningTheFolderRemovesNothingThroughALink) {
    Put(outside_ / "de_vertigo" / "replays" / "peek.json.gz.pending", "outside");
    Put(outside_ / "replays" / "ramp.json.gz.pending", "outside");
    before_ = Tree(outside_);
    fs::create_directories(Replays());
    fs::create_symlink(outside_ / "precious.cfg", Replays() / "peek.json.gz.pending");
    fs::create_symlink(outside_ / "de_vertigo", root_ / "sniper" / "de_mirage");
    fs::create_directories(root_ / "sniper" / "de_nuke");
    fs::create_symlink(outside_ / "replays", root_ / "sniper" / "de_nuke" / "replays");
    Put(Replays() / "stale.json.gz.pending", "killed");

    LocalSniperReplayFolder folder;
    EXPECT_EQ(folder.Open(root_), 1U);
    EXPECT_EQ(Tree(outside_), before_);
    EXPECT_TRUE(fs::is_symlink(Replays() / "peek.json.gz.pending"));
    EXPECT_FALSE(fs::exists(Replays() / "stale.json.gz.pending"));

    // A linked sniper folder is not looked into at all.
    fs::remove_all(root_ / "sniper");
    fs::create_symlink(outside_, root_ / "sniper");
    EXPECT_EQ(folder.Open(root_), 0U);
    EXPECT_EQ(Tree(outside_), before_);
}

}  // namespace
}  // namespace vorelix::content
