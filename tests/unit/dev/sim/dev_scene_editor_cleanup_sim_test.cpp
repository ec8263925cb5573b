// The scene editor's clean-up of Replay files driven through chat on the simulated server: a
// Replay that the saved scene or another saved draft of the map still names survives until no
// draft names it; a name is queued once in any letter case; an entry of a draft directory that
// cannot be trusted, or a malformed draft, stops the pass and deletes nothing; a failed delete
// keeps its name for the next pass while the others go on; a delete that an undo snapshot would
// bring back empties the undo history.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_keys.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEditorCleanupUnsafeText =
    "A saved draft cannot be inspected safely for Replay references.";

class DevSceneEditorCleanupTest : public DevSceneEditorSimTest {
  protected:
    const DraftState& Draft() const { return editor_->Draft(); }
    const std::vector<std::string>& Queue() const {
        return Access::Recording(*editor_).pendingReplayCleanup;
    }

    fs::path SprayDir(std::string_view dataset) const {
        return scenes_ / "spray" / "de_dust2" / std::string(dataset);
    }
    fs::path SprayReplay(std::string_view name) const {
        return scenes_ / "replays" / "spray" / "de_dust2" / (std::string(name) + ".json");
    }
    static void WriteText(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    // A valid Replay recorded on de_dust2 for `module`, written to `path`.
    static void WriteReplay(const fs::path& path, std::string_view module = "spray") {
        training::BotReplayRecording recording;
        recording.playerName = "author";
        recording.team = 3;
        recording.map = "de_dust2";
        recording.createdAtUnixMs = 1'700'000'000'000;
        training::BotReplayFrame frame;
        recording.frames.push_back(frame);
        frame.index = 1;
        recording.frames.push_back(frame);
        WriteText(path, training::BotReplayRecordingToJson(recording, module));
    }
    // A saved draft naming `replays` in the groups ("bots") or paths of its one scenario.
    static void WriteDraft(const fs::path& path, std::string_view list,
                           std::initializer_list<std::string_view> replays) {
        std::string text = R"({"scenarios":[{")" + std::string(list) + R"(":[)";
        for (const std::string_view replay : replays) {
            text += R"({"replay":")" + std::string(replay) + R"("},)";
        }
        text += R"({"id":"none"}]}]})";
        WriteText(path, text);
    }

    // A transfer Spray draft: its spawn, groups A and C captured, group B (the third) replaying
    // `replay` (written), saved as "arena".
    void SavedSprayDraft(const players::PlayerRef& author, std::string_view replay = "b_run") {
        StartEditing(author, "spray transfer");
        for (const char* line :
             {".mark player", ".mark hide A", ".mark peek A", ".mark hide C", ".mark peek C"}) {
            ASSERT_TRUE(Say(author, line));
        }
        WriteReplay(SprayReplay(replay));
        Expect(author, ".replayref B " + std::string(replay), kReplayReferenceText);
        Expect(author, ".save arena", kSavedText, {"arena"});
        ASSERT_TRUE(fs::exists(SprayDir("transfer") / "arena.json"));
    }
};

TEST_F(DevSceneEditorCleanupTest, TheSavedSceneKeepsItsReplayUntilItIsSavedWithoutIt) {
    const players::PlayerRef author = Author();
    SavedSprayDraft(author);
    Expect(author, ".del 3", kReplayCleanupReferencedText, {"b_run"});
    EXPECT_TRUE(fs::exists(SprayReplay("b_run")));
    EXPECT_EQ(Queue(), std::vector<std::string>{"b_run"});

    // Dropped again in another letter case: still one name, still kept.
    Expect(author, ".replayref D B_RUN", kReplayReferenceText);
    Expect(author, ".del 3", kReplayCleanupReferencedText, {"b_run"});
    EXPECT_EQ(Queue(), std::vector<std::string>{"b_run"});

    // A snapshot that does not name the Replay outlives its deletion.
    ASSERT_TRUE(Say(author, ".mark peek A"));
    ASSERT_FALSE(Access::Work(*editor_).undoStack.empty());
    Expect(author, ".save", kReplayFileDeletedText, {"b_run"});
    EXPECT_FALSE(fs::exists(SprayReplay("b_run")));
    EXPECT_TRUE(Queue().empty());
    Expect(author, ".undo", kUndoText);
}

TEST_F(DevSceneEditorCleanupTest, AnotherSavedDraftOfTheMapKeepsTheReplayInAnyLetterCase) {
    const players::PlayerRef author = Author();
    SavedSprayDraft(author);
    // Drafts of another map or module do not count; datasets without a folder are skipped.
    WriteDraft(scenes_ / "spray" / "de_mirage" / "transfer" / "far.json", "bots", {"b_run"});
    WriteDraft(scenes_ / "sniper" / "de_dust2" / "other.json", "paths", {"b_run"});
    WriteDraft(SprayDir("expert") / "hold.json", "bots", {"c_run", "B_Run"});
    Expect(author, ".del 3", kReplayCleanupReferencedText, {"b_run"});
    Expect(author, ".save", kReplayCleanupReferencedText, {"b_run"});
    EXPECT_TRUE(fs::exists(SprayReplay("b_run")));

    fs::remove(SprayDir("expert") / "hold.json");
    Expect(author, ".save", kReplayFileDeletedText, {"b_run"});
    EXPECT_FALSE(fs::exists(SprayReplay("b_run")));
}

TEST_F(DevSceneEditorCleanupTest, SniperPathsAreReadFromTheMapsDraftsAndBothReplayFormsGo) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    ASSERT_TRUE(Say(author, ".path p1 cross replay"));
    ASSERT_TRUE(Say(author, ".path p2 cross replay"));
    // Only a recording names a path's Replay.
    Access::Draft(*editor_).sniperPaths[0].replay = "p_run";
    Access::Draft(*editor_).sniperPaths[1].replay = "q_run";
    const fs::path map = scenes_ / "sniper" / "de_dust2";
    WriteReplay(map / "replays" / "p_run.json", "sniper");
    WriteText(map / "replays" / "p_run.json.gz", "gz");
    WriteReplay(map / "replays" / "q_run.json", "sniper");
    WriteDraft(map / "other.json", "paths", {"P_RUN"});
    // A Spray-shaped draft holds no paths: it cannot be read for them.
    WriteDraft(map / "bots.json", "bots", {});
    Expect(author, ".path p1 cross point", kReplayCleanupFailedText,
           {"A saved draft has invalid Replay reference data."});
    fs::remove(map / "bots.json");

    Expect(author, ".del p2", kReplayCleanupReferencedText, {"p_run"});
    EXPECT_TRUE(fs::exists(map / "replays" / "p_run.json"));
    EXPECT_FALSE(fs::exists(map / "replays" / "q_run.json"));
    EXPECT_EQ(Queue(), std::vector<std::string>{"p_run"});

    fs::remove(map / "other.json");
    ASSERT_TRUE(Say(author, ".path p3 cross replay"));
    Access::Draft(*editor_).sniperPaths[1].replay = "r_run";
    Expect(author, ".del p3", kReplayFileDeletedText, {"p_run"});
    EXPECT_FALSE(fs::exists(map / "replays" / "p_run.json"));
    EXPECT_FALSE(fs::exists(map / "replays" / "p_run.json.gz"));
    EXPECT_TRUE(Queue().empty());
}

TEST_F(DevSceneEditorCleanupTest, AnEntryThatCannotBeTrustedStopsThePassAndDeletesNothing) {
    const players::PlayerRef author = Author();
    SavedSprayDraft(author);
    Expect(author, ".del 3", kReplayCleanupReferencedText, {"b_run"});
    const fs::path dir = SprayDir("transfer");
    // Entries of other kinds are not drafts.
    WriteText(dir / "notes.txt", "x");
    WriteText(dir / "upper.JSON", "x");
    WriteText(dir / "arena.json.bak", "x");
    fs::create_directories(dir / "sub");

    struct Case {
        std::string label;
        fs::path entry;
        std::function<void(const fs::path&)> make;
        std::string_view error;
    };
    const auto file = [](const fs::path& path) { WriteDraft(path, "bots", {}); };
    const std::vector<Case> cases = {
        {"link", dir / "x.json",
         [&dir](const fs::path& path) { fs::create_symlink(dir / "arena.json", path); },
         kEditorCleanupUnsafeText},
        {"folder", dir / "y.json", [](const fs::path& path) { fs::create_directory(path); },
         kEditorCleanupUnsafeText},
        {"space", dir / "has space.json", file, kEditorCleanupUnsafeText},
        {"long", dir / (std::string(65, 'a') + ".json"), file, kEditorCleanupUnsafeText},
        {"dots", dir / "a.b.json", file, kEditorCleanupUnsafeText},
        {"malformed draft", dir / "bad.json",
         [](const fs::path& path) { WriteText(path, R"({"scenarios":[]})"); },
         "A saved draft has invalid Replay reference data."},
        {"replay a number", dir / "num.json",
         [](const fs::path& path) {
             WriteText(path, R"({"scenarios":[{"bots":[{"replay":5}]}]})");
         },
         "A saved draft has an invalid Replay filename."},
        {"dataset folder a file", SprayDir("expert"), file,
         "Saved draft directory could not be inspected."},
        {"dataset folder a link", SprayDir("advanced"),
         [&dir](const fs::path& path) { fs::create_directory_symlink(dir / "sub", path); },
         "Saved draft directory could not be inspected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make(c.entry);
        Expect(author, ".save", kReplayCleanupFailedText, {c.error});
        EXPECT_TRUE(fs::exists(SprayReplay("b_run")));
        EXPECT_EQ(Queue(), std::vector<std::string>{"b_run"});
        fs::remove(c.entry);
    }
    Expect(author, ".save", kReplayFileDeletedText, {"b_run"});
    EXPECT_FALSE(fs::exists(SprayReplay("b_run")));
}

TEST_F(DevSceneEditorCleanupTest, AFailedDeleteKeepsItsNameAndTheOthersGoOn) {
    const players::PlayerRef author = Author();
    SavedSprayDraft(author);
    const std::string refused = "Local Replay deletion path contains a link or is not a file.";
    // A folder in the Replay's place, not empty: the store refuses to delete it.
    WriteText(SprayReplay("c_run") / "inside", "x");
    Expect(author, ".replayref E c_run", kReplayReferenceText);
    Expect(author, ".del 4", kReplayCleanupFailedText, {refused});
    EXPECT_EQ(Queue(), std::vector<std::string>{"c_run"});

    WriteReplay(SprayReplay("d_run"));
    Expect(author, ".replayref D d_run", kReplayReferenceText);
    const testing::DrillsSimLines lines = Replies(author, ".del 4");
    EXPECT_TRUE(Heard(lines, kReplayCleanupFailedText, {refused}))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Heard(lines, kReplayFileDeletedText, {"d_run"})) << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(SprayReplay("d_run")));
    EXPECT_TRUE(fs::exists(SprayReplay("c_run") / "inside"));
    EXPECT_EQ(Queue(), std::vector<std::string>{"c_run"});

    fs::remove_all(SprayReplay("c_run"));
    Expect(author, ".save", kReplayFileDeletedText, {"c_run"});
    EXPECT_TRUE(Queue().empty());
}

TEST_F(DevSceneEditorCleanupTest, DeletingAReplayAnUndoSnapshotNamesEmptiesTheUndoHistory) {
    const players::PlayerRef author = Author();
    SavedSprayDraft(author);
    // The saved scene keeps b_run queued; the group then takes another Replay, and the snapshot
    // of that change still names b_run.
    Expect(author, ".del 3", kReplayCleanupReferencedText, {"b_run"});
    ASSERT_TRUE(Say(author, ".replayref B b_run"));
    WriteReplay(SprayReplay("e_run"));
    Expect(author, ".replayref B e_run", kReplayReferenceText);
    ASSERT_FALSE(Access::Work(*editor_).undoStack.empty());

    Expect(author, ".save", kReplayFileDeletedText, {"b_run"});
    EXPECT_FALSE(fs::exists(SprayReplay("b_run")));
    EXPECT_TRUE(Access::Work(*editor_).undoStack.empty());
    Expect(author, ".undo", kNothingToUndoText);
    EXPECT_EQ(Draft().sprayBots.back().replay, "e_run");
}

}  // namespace
}  // namespace vorelix::dev
