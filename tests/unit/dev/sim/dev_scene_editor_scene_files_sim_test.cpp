// The scene editor's local scenes on the simulated server, driven through chat: ".list" and its
// entries, ".load" moving the author to the scene's spawn and replacing the draft (or leaving it
// whole when refused), ".try" starting the trial module with the editor's payload and ".edit
// resume" coming back, a failed try restarting the editor, and the library tab's deletion of the
// open draft's file and of another.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_scene_load.h"
#include "dev/kit/editor_text.h"
#include "players/player_service.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// Drives the scene editor through chat lines and direct access calls, then compares the replies,
// the draft, the files on disk and the recorded start payloads. Tests write scene files under the
// root the editor was configured with, so each file must exist before the command that reads it.
// The starts go to the fixture's callback, which records the payload and, depending on
// otherModuleStarts_, refuses, stops the editor and succeeds, or stops it and fails. Replies are
// compared as whole lists in most tests, so an extra chat line fails them as well as a wrong one.
constexpr std::string_view kSceneFilesTestId = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b";

// A Prefire scene named `name` with its spawn at (100, 200, 300) looking pitch 10 yaw 90, and
// two targets, the first crouching.
std::string SceneFilesPrefire(std::string_view sceneName, std::string_view extra = "") {
    // The leading 4 loads as the bot count. The written z is at eye level: 364 minus the 64 units
    // of eye height puts the spawn's origin at 300.
    std::string text = "4 0.5\nsetpos 100 200 364;setang 10 90 0\n# authoringId ";
    // All generated scenes carry the same id, so nothing here may rely on it to tell two files
    // apart.
    text += kSceneFilesTestId;
    text += "\n# sceneName ";
    text += sceneName;
    text += "\n";
    // Extra lines land after the headers and before the targets, which lets a test spoil an
    // otherwise valid scene.
    text += extra;
    // The second target leaves out its crouch flag on purpose: loading must write it back as
    // ";false".
    text += "setpos 10 20 94;setang 1 2 0;true\nsetpos 11 21 95;setang 1 2 0\n";
    return text;
}

// Adds scene files to the simulated editor. They live under scenes_, which the base fixture
// removes before and after each test, so a file written by one test is not seen by another.
class DevSceneEditorSceneFilesTest : public DevSceneEditorSimTest {
  protected:
    // Chat carries colour bytes instead of tags, so the expected text goes through the same
    // formatter before it is compared.
    static std::string Failure(std::string_view error) {
        return ui::FormatChatColorTags("[Editor] [red]" + std::string(error) + "[/]");
    }
    // A scene file of the draft's directory: root/type/de_dust2[/dataset]/name.ext.
    void WriteScene(std::string_view type, std::string_view name, std::string_view text,
                    std::string_view dataset = "") {
        std::filesystem::path folder = scenes_ / std::string(type) / "de_dust2";
        if (!dataset.empty()) {
            folder /= std::string(dataset);
        }
        std::filesystem::create_directories(folder);
        // Prefire scenes are text and other types JSON, and the editor looks for them by
        // extension. The stream closes when the function returns, so the contents are on disk
        // before the next command is said.
        std::ofstream out(folder / (std::string(name) + (type == "prefire" ? ".txt" : ".json")),
                          std::ios::binary);
        out << text;
    }
    std::filesystem::path PrefireFile(std::string_view name) const {
        return scenes_ / "prefire" / "de_dust2" / (std::string(name) + ".txt");
    }
    // The author edits a Prefire draft with hold_3 ("Hold#3") loaded.
    players::PlayerRef Loaded() {
        // The session must run before the load, because .load is an editing command. A failed load
        // is only recorded and the test goes on, since gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        const players::PlayerRef author = Author();
        StartEditing(author);
        WriteScene("prefire", "hold_3", SceneFilesPrefire("Hold#3"));
        EXPECT_TRUE(Heard(Replies(author, ".load hold_3"), Line(kLoadedText, {"Hold#3"})));
        return author;
    }
};

TEST_F(DevSceneEditorSceneFilesTest, ListShowsTheMapsScenesWithTheirNames) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    EXPECT_EQ(Replies(author, ".list"), DrillsSimLines{Line(kListEmptyText)});

    WriteScene("prefire", "hold_3", SceneFilesPrefire("Hold#3"));
    WriteScene("prefire", "arena", SceneFilesPrefire("arena"));
    // A file that cannot be parsed is still listed, under its file name alone.
    WriteScene("prefire", "zz", "not a scene");
    // Another map's and another type's scenes are not listed.
    WriteScene("spray", "other", "{}", "transfer");
    // A scene whose name equals its file name is shown once, another as name and then file in
    // brackets. The order is not the byte order of the shown names, which would put the capital H
    // of "Hold#3" before "arena".
    EXPECT_EQ(Replies(author, ".list"),
              DrillsSimLines{Line(kListNamesText, {"arena, Hold#3 (hold_3), zz"})});
    EXPECT_EQ(Replies(author, ".list more"), DrillsSimLines{Failure(kListUsageText.fallback)});

    // Many scenes: several lines, none beyond 160 characters of names.
    for (int i = 0; i < 40; ++i) {
        // Starting at 10 keeps every number at two digits, so each name has 20 characters. Forty
        // of them make 800 before separators, far more than one line may hold.
        WriteScene("prefire", "scene_name_number_" + std::to_string(10 + i), "x");
    }
    const DrillsSimLines lines = Replies(author, ".list");
    EXPECT_GT(lines.size(), 1U);
    // The text filled with an empty argument gives the length of its fixed part, colour bytes
    // included, so the limit below applies to the names alone.
    const std::string head = Line(kListNamesText, {""});
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), head.size() + kEditorListLineLimit) << line;
    }
}

TEST_F(DevSceneEditorSceneFilesTest, LoadReplacesTheDraftAndMovesTheAuthorToItsSpawn) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // Leaves traces of earlier work that the load must deal with: a used target id, an undo step
    // and a geometry point.
    Access::Work(*editor_).nextPrefireTargetId = 7;
    Access::Work(*editor_).undoStack.emplace_back();
    Access::Geometry(*editor_).geometryPoints.push_back({1, 2, 3});
    WriteScene("prefire", "hold_3", SceneFilesPrefire("Hold#3"));

    // The scene is asked for by its display name although the file is hold_3; the draft must
    // remember both.
    EXPECT_EQ(Replies(author, ".load Hold#3"), DrillsSimLines{Line(kLoadedText, {"Hold#3"})});
    const DraftState& draft = editor_->Draft();
    EXPECT_EQ(draft.sceneType, EditorSceneType::kPrefire);
    EXPECT_EQ(draft.savedFileName, "hold_3");
    EXPECT_EQ(draft.savedDisplayName, "Hold#3");
    EXPECT_EQ(draft.authoringId, kSceneFilesTestId);
    EXPECT_EQ(draft.playerSpawn, "setpos 100 200 364;setang 10 90 0");
    EXPECT_EQ(draft.prefireTargets,
              (std::vector<std::string>{"setpos 10 20 94;setang 1 2 0;true",
                                        "setpos 11 21 95;setang 1 2 0;false"}));
    EXPECT_EQ(draft.prefireBotCount, 4U);
    // Ids go on from the counter instead of starting over: after 7 the two targets get 8 and 9, so
    // an id of the replaced draft is not used again.
    EXPECT_EQ(editor_->DraftWork().prefireTargetIds, (std::vector<std::uint64_t>{8, 9}));
    EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    EXPECT_TRUE(Access::Geometry(*editor_).geometryPoints.empty());
    // Equal fingerprints mean the freshly loaded draft counts as having no unsaved changes.
    EXPECT_EQ(editor_->DraftWork().savedFingerprint, Access::DraftFingerprint(*editor_));

    // The author stands at the spawn's origin (the eye height below the written z).
    std::array<float, 3> position{};
    std::string error;
    ASSERT_TRUE(players_.GetPosition(author, position, error)) << error;
    EXPECT_EQ(position, (std::array<float, 3>{100.0F, 200.0F, 300.0F}));
}

TEST_F(DevSceneEditorSceneFilesTest, ARefusedLoadLeavesTheDraftWhole) {
    const players::PlayerRef author = Loaded();
    // A copy is needed here; a reference would follow the draft and make the later comparisons
    // pass whatever a load did.
    const DraftState before = editor_->Draft();
    const std::vector<std::uint64_t> ids = editor_->DraftWork().prefireTargetIds;

    // The added line gives six bare numbers without setpos, which is refused as unsupported, not
    // as invalid.
    WriteScene("prefire", "legacy", SceneFilesPrefire("legacy", "11 21 31 1 2 0\n"));
    std::string renamed = SceneFilesPrefire("Hold#3");
    // The same contents load as hold_3, so only the file name, which does not fit the scene name
    // "Hold#3", causes this refusal.
    WriteScene("prefire", "moved", renamed);
    const struct {
        std::string_view line;
        // Owns its text, because the replies are built from temporaries that are gone once the
        // table is initialised.
        std::string reply;
    } cases[] = {
        {".load legacy", Failure(kLoadUnsupportedText.fallback)},
        {".load moved", Failure(FormatEditorFallback(kInvalidDraftText.fallback,
                                                     std::vector<std::string_view>{"moved"}))},
        {".load", Failure(kLoadUsageText.fallback)},
        {".load bad!name", Failure(kLoadUsageText.fallback)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replies(author, c.line), DrillsSimLines{c.reply}) << c.line;
        EXPECT_EQ(editor_->Draft(), before) << c.line;
        // The ids are kept in the draft work and not in the draft, so comparing drafts alone would
        // miss a load that renumbered the targets.
        EXPECT_EQ(editor_->DraftWork().prefireTargetIds, ids) << c.line;
    }
    // A missing file answers with the store's sentence, the draft kept.
    EXPECT_EQ(Replies(author, ".load absent").size(), 1U);
    EXPECT_EQ(editor_->Draft(), before);

    // A draft of another map is neither listed nor replaced.
    Access::Draft(*editor_).map = "de_mirage";
    EXPECT_EQ(Replies(author, ".load hold_3"),
              DrillsSimLines{Failure(kDraftOfOtherMapText.fallback)});
    EXPECT_EQ(Replies(author, ".list"), DrillsSimLines{Failure(kDraftOfOtherMapText.fallback)});
}

TEST_F(DevSceneEditorSceneFilesTest, TryStartsTheSceneAndResumeComesBack) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // Nothing has been saved or loaded yet, so the draft has no file a trial could start from.
    EXPECT_EQ(Replies(author, ".try"), DrillsSimLines{Failure(kMenuSaveFirstText.fallback)});
    EXPECT_EQ(Replies(author, ".try bad!"), DrillsSimLines{Failure(kTryUsageText.fallback)});
    WriteScene("prefire", "hold_3", SceneFilesPrefire("Hold#3"));
    ASSERT_EQ(Replies(author, ".load hold_3"), DrillsSimLines{Line(kLoadedText, {"Hold#3"})});
    // Marks the menu tab and the selection so that their return after the trial can be recognised.
    Access::Hud(*editor_).menuTab = 2;
    Access::Work(*editor_).selection = "2";
    const DraftState draft = editor_->Draft();

    // Makes the fixture's callback stop the editor and then accept the other module, as a real
    // switch would.
    otherModuleStarts_ = true;
    EXPECT_EQ(Replies(author, ".try"), DrillsSimLines{Line(kTryStartedText, {"Hold#3"})});
    ASSERT_EQ(starts_.size(), 2U);
    // Refers into starts_, so it must not be read after the next start: .edit resume appends a
    // payload and may move the vector's storage.
    const training::StartTrainingPayload& payload = starts_.back();
    EXPECT_EQ(payload.module, "PreAim");
    EXPECT_EQ(payload.map, "de_dust2");
    EXPECT_EQ(payload.scenarioSource, std::optional<std::string>("local"));
    EXPECT_EQ(payload.scenarioId, std::optional<std::string>("hold_3"));
    EXPECT_EQ(payload.targetId, std::optional<std::string>("hold_3"));
    EXPECT_TRUE(payload.editorPreview);
    EXPECT_TRUE(payload.editorSceneDirectory.empty());
    EXPECT_FALSE(payload.sprayMode.has_value());
    EXPECT_FALSE(editor_->IssuingTryStart());
    EXPECT_FALSE(editor_->SessionRunning());
    ASSERT_TRUE(editor_->TrySession().has_value());
    EXPECT_EQ(editor_->TrySession()->sceneFileName, "hold_3");
    EXPECT_EQ(editor_->TrySession()->displayName, "Hold#3");
    EXPECT_EQ(editor_->TrySession()->player.slot, author.slot);

    // While the scene runs, editing words are ordinary chat.
    EXPECT_FALSE(Say(author, ".mark"));
    EXPECT_FALSE(Say(author, "hello"));

    // Overwrites both marks while the trial runs. Without this, the checks after the resume would
    // pass even if nothing were restored.
    Access::Hud(*editor_).menuTab = 0;
    Access::Work(*editor_).selection.clear();
    EXPECT_TRUE(Say(author, ".edit resume"));
    EXPECT_TRUE(editor_->SessionRunning());
    EXPECT_FALSE(editor_->TrySession().has_value());
    EXPECT_EQ(starts_.back().module, "DevSceneEditor");
    EXPECT_EQ(editor_->Draft(), draft);
    EXPECT_EQ(editor_->Hud().menuTab, 2);
    EXPECT_EQ(editor_->DraftWork().selection, "2");

    // Another saved scene by name; a Spray draft names its mode.
    WriteScene("prefire", "arena", SceneFilesPrefire("arena"));
    // The open draft is still hold_3, so the payload must take its scene from the argument and not
    // from the draft.
    EXPECT_EQ(Replies(author, ".try arena"), DrillsSimLines{Line(kTryStartedText, {"arena"})});
    EXPECT_EQ(starts_.back().scenarioId, std::optional<std::string>("arena"));
}

TEST_F(DevSceneEditorSceneFilesTest, TryOfASprayDraftNamesItsModeAndIsRefusedDuringCapture) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray expert");
    // Sets the file name directly, as if the draft had been saved; otherwise .try would stop at
    // the request to save first.
    Access::Draft(*editor_).savedFileName = "arena";
    WriteScene("spray", "arena", "{}", "expert");
    Access::Geometry(*editor_).geometryCapture = kBoundaryCapture;
    otherModuleStarts_ = true;
    EXPECT_EQ(Replies(author, ".try"), DrillsSimLines{Failure(kMenuFinishCaptureText.fallback)});
    // The one start is the editor's own, so the refusal came before the start callback was
    // reached.
    EXPECT_EQ(starts_.size(), 1U);
    EXPECT_FALSE(editor_->TrySession().has_value());

    Access::Geometry(*editor_).geometryCapture = kNoGeometryCapture;
    // The same command now passes with only the capture ended, which shows that nothing else was
    // blocking it.
    EXPECT_TRUE(Say(author, ".try"));
    ASSERT_EQ(starts_.size(), 2U);
    EXPECT_EQ(starts_.back().module, "SprayControl");
    EXPECT_EQ(starts_.back().sprayMode, std::optional<std::string>("expert"));
}

TEST_F(DevSceneEditorSceneFilesTest, AFailedTryRestartsTheEditorForTheAuthor) {
    const players::PlayerRef author = Loaded();
    const DraftState draft = editor_->Draft();
    // The callback stops the editor and then fails, which would leave the author with no session
    // at all unless the editor starts itself again.
    otherModuleStarts_ = false;
    EXPECT_EQ(Replies(author, ".try"), DrillsSimLines{Failure("another module")});
    // In order: the first .edit, the failed trial, and the editor's restart.
    ASSERT_EQ(starts_.size(), 3U);
    EXPECT_EQ(starts_[1].module, "PreAim");
    EXPECT_EQ(starts_[2].module, "DevSceneEditor");
    EXPECT_EQ(starts_[2].map, "de_dust2");
    EXPECT_TRUE(editor_->SessionRunning());
    EXPECT_EQ(editor_->Owner(), author);
    EXPECT_FALSE(editor_->TrySession().has_value());
    EXPECT_FALSE(editor_->IssuingEditorStart());
    EXPECT_EQ(editor_->Draft(), draft);

    // A refusal that leaves the editor running restarts nothing.
    otherModuleStarts_.reset();
    EXPECT_EQ(Replies(author, ".try"), DrillsSimLines{Failure("another module")});
    // Only the refused trial was added to the three starts; a needless restart would make it five.
    EXPECT_EQ(starts_.size(), 4U);
    EXPECT_TRUE(editor_->SessionRunning());
}

TEST_F(DevSceneEditorSceneFilesTest, DeletingTheOpenDraftResetsItAnotherLeavesIt) {
    const players::PlayerRef author = Loaded();
    WriteScene("prefire", "arena", SceneFilesPrefire("arena"));
    std::string error;
    ASSERT_TRUE(Access::RefreshDraftList(*editor_, error)) << error;
    ASSERT_EQ(Access::Library(*editor_).localDrafts.size(), 2U);
    EXPECT_EQ(Access::Library(*editor_).localDrafts[1].displayName, "Hold#3");
    EXPECT_EQ(Access::Library(*editor_).localDrafts[1].authoringId, kSceneFilesTestId);

    // Only from the library tab's local list, and only a listed draft.
    EXPECT_FALSE(Access::DeleteDraft(*editor_, "arena", error));
    EXPECT_EQ(error, kDeleteDraftUnavailableText.fallback);
    Access::Hud(*editor_).menuTab = 1;
    EXPECT_FALSE(Access::DeleteDraft(*editor_, "nope", error));
    EXPECT_EQ(error, kSelectDraftText.fallback);

    // Gives the library an entry tied to the draft. Deleting the draft must clear that tie but
    // keep the entry.
    Access::Library(*editor_).libraryScenes.push_back({"lib-1", "Arena", "arena"});
    Access::Hud(*editor_).selectedLocalDraft = "arena";
    const DraftState draft = editor_->Draft();
    ASSERT_TRUE(Access::DeleteDraft(*editor_, "arena", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(PrefireFile("arena")));
    EXPECT_EQ(editor_->Draft(), draft);
    EXPECT_TRUE(Access::Library(*editor_).libraryScenes[0].draftId.empty());
    EXPECT_TRUE(editor_->Hud().selectedLocalDraft.empty());
    EXPECT_EQ(editor_->Hud().feedbackLine, "Deleted local draft \"arena\".");
    EXPECT_FALSE(editor_->Hud().feedbackIsError);
    // The deletion updates the list itself; no refresh is called in between.
    ASSERT_EQ(Access::Library(*editor_).localDrafts.size(), 1U);
    EXPECT_EQ(Access::Library(*editor_).localDrafts[0].fileName, "hold_3");

    // This is the open draft's file, so the draft falls back to an empty one of the same type and
    // map, while the menu stays on the library tab.
    ASSERT_TRUE(Access::DeleteDraft(*editor_, "hold_3", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(PrefireFile("hold_3")));
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kPrefire);
    EXPECT_EQ(editor_->Draft().map, "de_dust2");
    EXPECT_TRUE(editor_->Draft().savedFileName.empty());
    EXPECT_TRUE(editor_->Draft().prefireTargets.empty());
    EXPECT_EQ(editor_->Hud().menuTab, 1);
    EXPECT_EQ(editor_->Hud().feedbackLine, "Deleted local draft \"Hold#3\".");
    EXPECT_TRUE(Access::Library(*editor_).localDrafts.empty());
    // The author is needed only for the session and draft that Loaded sets up; the cast keeps the
    // unused variable from raising a warning.
    static_cast<void>(author);
}

TEST_F(DevSceneEditorSceneFilesTest, ABrokenFileEmptiesTheDraftList) {
    const players::PlayerRef author = Loaded();
    std::string error;
    ASSERT_TRUE(Access::RefreshDraftList(*editor_, error)) << error;
    EXPECT_EQ(Access::Library(*editor_).localDrafts.size(), 1U);
    // The file has no authoring id or scene name. The .list command would show such a file by
    // name, but this refresh fails as a whole.
    WriteScene("prefire", "broken", "no identity");
    EXPECT_FALSE(Access::RefreshDraftList(*editor_, error));
    EXPECT_EQ(error, FormatEditorFallback(kInvalidDraftText.fallback,
                                          std::vector<std::string_view>{"broken"}));
    // The valid hold_3 was listed before and is gone too: a failed refresh leaves neither the old
    // list nor a partial one.
    EXPECT_TRUE(Access::Library(*editor_).localDrafts.empty());
    static_cast<void>(author);
}

}  // namespace
}  // namespace vorelix::dev
