// The scene editor's world previews on the simulated server, driven through chat: a still agent
// model, an aim line and a label per captured pose, the Sniper path line, the Spray arrow, the
// replay start model, the rebuild after every edit and its one failure message, and that no
// failed or discarded preview leaves an entity or a line behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_keys.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "training/services/training_boundary_service.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// The paths are written out here, so a changed bot or player model in the editor fails the model
// checks below.
constexpr std::string_view kEditorPreviewSimT = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kEditorPreviewSimCt = "agents/models/ctm_sas/ctm_sas.vmdl";
constexpr std::string_view kEditorPreviewSimProp = "prop_dynamic";
constexpr std::string_view kEditorPreviewSimLabel = "point_worldtext";
// Prefix of the aim lines' owner names. It lets a test count the aim lines without also counting
// the sniper path or the pair arrow, which share only the part up to "devsceneeditor.".
constexpr std::string_view kEditorPreviewSimAim = "business.devsceneeditor.aim.";

// The helpers compare three sources: the editor's preview records, the entities of the simulated
// engine and the lines held by the boundary service. A record gives only handles and an owner
// name, and these are looked up in the other two, so a record whose entity or line is gone fails
// the test instead of passing on the editor's word.
class DevSceneEditorPreviewsTest : public DevSceneEditorSimTest {
  protected:
    // One preview as the world shows it.
    struct Shown {
        std::string model;
        std::array<float, 3> origin{};
        float yaw = 0.0F;
        // Empty without a label.
        std::string label;
        std::array<float, 3> labelAt{};
        // Borrowed from the boundary service, not owned. Read it before the next chat command,
        // which may redraw the lines.
        const training::TrainingBoundaryEntry* aim = nullptr;
    };

    // The preview of `key` read from the world through its record; fails the test when the key
    // has none.
    Shown Preview(std::string_view key) {
        // The checks in here do not stop the test. When something is missing, the matching fields
        // keep their defaults, so a caller must assert that `aim` is not null before reading its
        // points.
        Shown shown;
        const EditorPreviewEntity* record = Record(key);
        EXPECT_NE(record, nullptr) << key;
        if (record == nullptr) {
            return shown;
        }
        const sim::server::SimEntityState* prop =
            engine_->EntityLifecycle().State(record->model.Handle());
        EXPECT_NE(prop, nullptr) << key;
        if (prop != nullptr) {
            EXPECT_EQ(prop->designer, kEditorPreviewSimProp);
            EXPECT_TRUE(prop->spawned);
            shown.model = prop->model;
            shown.origin = prop->origin;
            shown.yaw = prop->angles[1];
        }
        // A missing label is not a failure by itself: the peek pose of a Spray group has none, and
        // the test then sees an empty text. A label handle that is set must lead to a live entity,
        // though.
        if (!record->label.Empty()) {
            const sim::server::SimEntityState* label =
                engine_->EntityLifecycle().State(record->label.Handle());
            EXPECT_NE(label, nullptr) << key;
            if (label != nullptr) {
                EXPECT_EQ(label->designer, kEditorPreviewSimLabel);
                // The text comes from the entity's own field, so the check covers what the world
                // shows. It is copied up to the first zero byte of the buffer.
                const auto text =
                    Read<std::array<char, 512>>(engine_->Entities().Find(record->label.Handle()),
                                                "CPointWorldText", "m_messageText");
                shown.label = text.data();
                shown.labelAt = label->origin;
            }
        }
        // Unlike the label, an aim line is demanded of every preview read through here.
        shown.aim = Drawn(record->aimOwner);
        EXPECT_NE(shown.aim, nullptr) << key;
        return shown;
    }
    // Returns a pointer into the editor's own list, or null when no record has the key. An edit
    // rebuilds that list, so copy what is needed from the record before sending the next command.
    const EditorPreviewEntity* Record(std::string_view key) {
        for (const EditorPreviewEntity& record : Access::Previews(*editor_).previewEntities) {
            if (record.key == key) {
                return &record;
            }
        }
        return nullptr;
    }
    // Sorted, so tests can compare against a fixed list whatever order the previews were built in.
    // Duplicates are kept, so a key recorded twice breaks the comparison.
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (const EditorPreviewEntity& record : Access::Previews(*editor_).previewEntities) {
            keys.push_back(record.key);
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Matches the whole owner name; null means that no such line is drawn at the moment.
    const training::TrainingBoundaryEntry* Drawn(std::string_view owner) const {
        for (const training::TrainingBoundaryEntry& entry : others_.boundary.Entries()) {
            if (entry.owner == owner) {
                return &entry;
            }
        }
        return nullptr;
    }
    // The boundary owners drawn now whose name begins with `prefix`.
    std::vector<std::string> LinesOf(std::string_view prefix) const {
        std::vector<std::string> owners;
        for (const training::TrainingBoundaryEntry& entry : others_.boundary.Entries()) {
            if (entry.owner.starts_with(prefix)) {
                owners.push_back(entry.owner);
            }
        }
        return owners;
    }
    // Looks through the whole world and not through the editor's records, so an entity that no
    // record refers to any more still counts. The checks for leftovers rest on this.
    std::vector<std::uint32_t> Live(std::string_view designer) {
        return engine_->EntityLifecycle().LiveOf(designer);
    }
    // Asks the player service for the eyes, so expected aim lines need no fixed eye height. If the
    // call fails, the test fails with the service's error text.
    std::array<float, 3> Eyes(const players::PlayerRef& author) {
        players::PlayerVector eyes{};
        std::string error;
        EXPECT_TRUE(players_.GetEyePosition(author, eyes, error)) << error;
        return {eyes[0], eyes[1], eyes[2]};
    }
    static std::vector<training::TrainingPoint> Points(
        std::initializer_list<std::array<float, 3>> points) {
        std::vector<training::TrainingPoint> out;
        for (const auto& p : points) {
            out.push_back({p[0], p[1], p[2]});
        }
        return out;
    }
    // `author` stands at `origin` looking along `angles` and says `line`.
    DrillsSimLines MarkAt(const players::PlayerRef& author, std::array<float, 3> origin,
                          std::array<float, 3> angles, std::string_view line) {
        // The pose has to be set first, because a mark command captures where the author stands
        // and looks when it is said.
        Stand(author, origin, angles);
        return Replies(author, line);
    }
    // A recording made on `map`, starting at `start` looking along yaw `yaw`, written below the
    // scene root as the Spray replay `name` of the draft's map, as a `module` document.
    void WriteSprayReplay(std::string_view name, std::string_view module, std::string_view map,
                          std::array<float, 3> start, float yaw) {
        training::BotReplayRecording recording;
        recording.playerName = "author";
        recording.team = 3;
        // The map goes into the document only; the folder below stays that of de_dust2. A test can
        // thus put a recording of another map exactly where the draft looks for its replays.
        recording.map = std::string(map);
        recording.createdAtUnixMs = 1'700'000'000'000;
        recording.frames.resize(2);
        for (std::size_t i = 0; i < recording.frames.size(); ++i) {
            recording.frames[i].index = static_cast<std::int32_t>(i);
            // The second frame lies one unit further along x, so a preview built from the wrong
            // frame is noticed: a start x of 10 gives frames at 10 and 11.
            recording.frames[i].position = {start[0] + static_cast<float>(i), start[1], start[2]};
            recording.frames[i].viewRotation = {0.0F, yaw, 0.0F};
        }
        const std::filesystem::path folder = scenes_ / "replays" / "spray" / "de_dust2";
        std::filesystem::create_directories(folder);
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before a command reads it.
        std::ofstream(folder / (std::string(name) + ".json"))
            << training::BotReplayRecordingToJson(recording, module);
    }
};

// Follows one mark from the chat command to the draft, the entities, the aim line and the log,
// then switches the draft's side to see that existing previews change without being marked again.
TEST_F(DevSceneEditorPreviewsTest, ACapturedPoseStandsAsAModelWithItsAimLineAndLabel) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    // Yaw 90 looks along +y, so the aim line checked below must grow in y and keep its x and z.
    Stand(author, {1.0F, 2.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
    const std::array<float, 3> eyes = Eyes(author);
    Expect(author, ".mark targetcrouch", kPrefireTargetAddedText, {"1"});
    ASSERT_TRUE(editor_->Draft().prefireTargets.at(0).ends_with(";true"));

    // An owner on CT sees T bots.
    const Shown target = Preview("prefire:0");
    EXPECT_EQ(target.model, kEditorPreviewSimT);
    EXPECT_EQ(target.origin, (std::array<float, 3>{1.0F, 2.0F, 0.0F}));
    EXPECT_EQ(target.yaw, 90.0F);
    EXPECT_EQ(target.label, "1");
    // The label hangs 88 units above the pose's origin: z 0 becomes 88, with x and y unchanged.
    EXPECT_EQ(target.labelAt, (std::array<float, 3>{1.0F, 2.0F, 88.0F}));
    ASSERT_NE(target.aim, nullptr);
    ASSERT_EQ(target.aim->points.size(), 2U);
    EXPECT_EQ(target.aim->points[0], (training::TrainingPoint{eyes[0], eyes[1], eyes[2]}));
    // The line ends 120 units ahead of the eyes. A tolerance is needed because the cosine of a
    // right angle does not come out as exactly zero in floating point.
    EXPECT_NEAR(target.aim->points[1].x, eyes[0], 1e-3);
    EXPECT_NEAR(target.aim->points[1].y, eyes[1] + 120.0F, 1e-3);
    EXPECT_NEAR(target.aim->points[1].z, eyes[2], 1e-3);
    // The log line gives pitch and yaw only, and it carries the crouch flag, which the checks on
    // the model above do not cover.
    EXPECT_FALSE(LogWith("[VORELIX] scene-editor preview-created key=prefire:0 "
                         "model=agents/models/tm_phoenix/tm_phoenix.vmdl origin=(1.00 2.00 0.00) "
                         "angles=(0.00 90.00) draftCrouching=yes")
                     .empty());

    // The player spawn wears the owner's own side and is labelled "P".
    MarkAt(author, {50.0F, 60.0F, 8.0F}, {0.0F, 0.0F, 0.0F}, ".mark player");
    const Shown spawn = Preview("player");
    EXPECT_EQ(spawn.model, kEditorPreviewSimCt);
    EXPECT_EQ(spawn.label, "P");

    // A draft bot model of CT: CT bots and a T player, rebuilt at once.
    ASSERT_TRUE(Say(author, ".ct"));
    EXPECT_EQ(Preview("prefire:0").model, kEditorPreviewSimCt);
    EXPECT_EQ(Preview("player").model, kEditorPreviewSimT);
    // Still two models and two labels for two poses: the rebuild took the earlier ones away
    // instead of adding new ones beside them.
    EXPECT_EQ(Live(kEditorPreviewSimProp).size(), 2U);
    EXPECT_EQ(Live(kEditorPreviewSimLabel).size(), 2U);
}

// Marks the same key twice and checks that the first model, label and line are really gone, not
// merely dropped from the records.
TEST_F(DevSceneEditorPreviewsTest, PreviewingAKeyAgainReplacesItsModelLineAndLabel) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark player");
    const EditorPreviewEntity* first = Record("player");
    ASSERT_NE(first, nullptr);
    // Handles and owner name are copied now, since the second mark replaces the record they come
    // from.
    const std::uint32_t oldModel = first->model.Handle();
    const std::uint32_t oldLabel = first->label.Handle();
    const std::string oldAim = first->aimOwner;

    MarkAt(author, {300.0F, 0.0F, 0.0F}, {0.0F, 180.0F, 0.0F}, ".mark player");
    EXPECT_EQ(Keys(), std::vector<std::string>{"player"});
    const Shown spawn = Preview("player");
    EXPECT_EQ(spawn.origin[0], 300.0F);
    EXPECT_EQ(spawn.yaw, 180.0F);
    EXPECT_EQ(engine_->EntityLifecycle().State(oldModel), nullptr);
    EXPECT_EQ(engine_->EntityLifecycle().State(oldLabel), nullptr);
    // The replacement is drawn under another owner name. The old name must therefore find nothing,
    // while the count of aim lines below is still one.
    EXPECT_EQ(Drawn(oldAim), nullptr);
    EXPECT_EQ(Live(kEditorPreviewSimProp).size(), 1U);
    EXPECT_EQ(Live(kEditorPreviewSimLabel).size(), 1U);
    EXPECT_EQ(LinesOf(kEditorPreviewSimAim).size(), 1U);
}

TEST_F(DevSceneEditorPreviewsTest, ASniperPathIsALineThroughItsPointsLabelledStartMidEnd) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    ASSERT_TRUE(Say(author, ".path p1 cross point"));
    const std::string pathLine = "business.devsceneeditor.sniperpath.p1";
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark point p1");
    EXPECT_EQ(Preview("sniper:p1:0").label, "p1 START");
    // A single point makes no line; the path line is expected once there are more.
    EXPECT_EQ(Drawn(pathLine), nullptr);

    MarkAt(author, {100.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark point p1");
    // The newest point is called MID even while it is the last one. END belongs to the point set
    // by an end mark, not to the position in the list.
    EXPECT_EQ(Preview("sniper:p1:1").label, "p1 MID");
    MarkAt(author, {100.0F, 200.0F, 16.0F}, {0.0F, 0.0F, 0.0F}, ".mark endcrouch p1");
    EXPECT_EQ(Preview("sniper:p1:0").label, "p1 START");
    EXPECT_EQ(Preview("sniper:p1:1").label, "p1 MID");
    EXPECT_EQ(Preview("sniper:p1:2").label, "p1 END");
    const training::TrainingBoundaryEntry* drawn = Drawn(pathLine);
    ASSERT_NE(drawn, nullptr);
    // The line runs through the points in the order they were marked, each at its own height.
    EXPECT_EQ(drawn->points, Points({{0, 0, 0}, {100, 0, 0}, {100, 200, 16}}));
    EXPECT_FALSE(LogWith("key=sniper:p1:2 model=agents/models/tm_phoenix/tm_phoenix.vmdl "
                         "origin=(100.00 200.00 16.00) angles=(0.00 0.00) draftCrouching=yes")
                     .empty());
}

TEST_F(DevSceneEditorPreviewsTest, ASprayGroupGetsAnArrowOnlyWhenHideAndPeekStandApart) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    const std::string arrow = "business.devsceneeditor.pair.0";
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark hide A");
    EXPECT_EQ(Drawn(arrow), nullptr);
    MarkAt(author, {100.0F, 0.0F, 8.0F}, {0.0F, 0.0F, 0.0F}, ".mark peekcrouch A");
    const training::TrainingBoundaryEntry* drawn = Drawn(arrow);
    ASSERT_NE(drawn, nullptr);
    // The arrow is one continuous line: from hide to the tip at peek, out to one barb, back to the
    // tip and out to the other barb. The barbs lie 24 units back from the tip and 8 to either
    // side, at the tip's height. Here the arrow points along +x, so x is 100 - 24 = 76 and y is 8
    // and -8.
    EXPECT_EQ(drawn->points,
              Points({{0, 0, 0}, {100, 0, 8}, {76, 8, 8}, {100, 0, 8}, {76, -8, 8}}));
    // The hide pose carries the group's number; the peek pose none.
    EXPECT_EQ(Preview("spray:A:hide").label, "1");
    EXPECT_EQ(Preview("spray:A:peek").label, "");

    // Half a unit apart: no arrow, the previous one gone.
    MarkAt(author, {0.5F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark peek A");
    EXPECT_EQ(Drawn(arrow), nullptr);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"spray:A:hide", "spray:A:peek"}));
}

TEST_F(DevSceneEditorPreviewsTest, AMissingReplayIsToldOnceAndTheOtherPreviewsStand) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark hide A");
    MarkAt(author, {100.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark peek A");
    // No file named "gone" was written, so the replay of group B cannot be loaded while both poses
    // of group A can still be shown.
    const DrillsSimLines lines = Replies(author, ".replayref B gone");
    const std::string failed = Line(kPreviewFailedText, {"Local scene file is missing or is not "
                                                         "a regular file."});
    // Counted instead of merely searched for, because a rebuild that reported the same failure
    // twice would otherwise pass.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failed), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"spray:A:hide", "spray:A:peek"}));
    EXPECT_NE(Drawn("business.devsceneeditor.pair.0"), nullptr);
    EXPECT_EQ(Live(kEditorPreviewSimProp).size(), 2U);
}

TEST_F(DevSceneEditorPreviewsTest, AGrenadeReplayOfASprayGroupShowsItsStartPose) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    // This document names another module than "spray" but the right map, and is accepted. The next
    // one names "spray" but another map, and is refused. So it is the map that decides here, not
    // the module.
    WriteSprayReplay("nade1", "nades", "de_dust2", {10.0F, 20.0F, 30.0F}, 45.0F);
    WriteSprayReplay("elsewhere", "spray", "de_mirage", {0.0F, 0.0F, 0.0F}, 0.0F);
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark peek A");
    const DrillsSimLines lines = Replies(author, ".replayref B nade1");
    EXPECT_FALSE(Heard(lines, "Preview failed")) << ::testing::PrintToString(lines);
    const Shown start = Preview("spray:B:replay");
    EXPECT_EQ(start.model, kEditorPreviewSimT);
    EXPECT_EQ(start.origin, (std::array<float, 3>{10.0F, 20.0F, 30.0F}));
    EXPECT_EQ(start.yaw, 45.0F);
    // Group A was marked first and holds number 1, so B is labelled 2.
    EXPECT_EQ(start.label, "2");
    // Its aim line starts at the eyes of the first frame.
    ASSERT_NE(start.aim, nullptr);
    // The eyes are 64 units above the recorded position: 30 + 64 = 94.
    EXPECT_EQ(start.aim->points.at(0), (training::TrainingPoint{10.0F, 20.0F, 94.0F}));

    // A recording of another map shows no start and says so.
    const DrillsSimLines other = Replies(author, ".replayref B elsewhere");
    EXPECT_TRUE(Heard(other, kPreviewFailedText, {"Replay start frame is invalid."}))
        << ::testing::PrintToString(other);
    // The start pose shown for nade1 must go as well. A failed replay may not leave the group's
    // earlier preview standing.
    EXPECT_EQ(Record("spray:B:replay"), nullptr);
}

TEST_F(DevSceneEditorPreviewsTest, ANewDraftRemovesEveryPreview) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark player");
    MarkAt(author, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark hide A");
    MarkAt(author, {100.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, ".mark peek A");
    // Makes sure there is something to remove; without this, the empty checks below would also
    // pass if no preview had ever been built.
    ASSERT_EQ(Live(kEditorPreviewSimProp).size(), 3U);
    ASSERT_NE(Drawn("business.devsceneeditor.pair.0"), nullptr);

    ASSERT_TRUE(Say(author, ".edit new"));
    EXPECT_TRUE(Keys().empty());
    EXPECT_TRUE(Live(kEditorPreviewSimProp).empty());
    EXPECT_TRUE(Live(kEditorPreviewSimLabel).empty());
    // The shorter prefix takes in the aim lines as well as the pair arrow.
    EXPECT_TRUE(LinesOf("business.devsceneeditor.").empty());
}

TEST_F(DevSceneEditorPreviewsTest, AFailedPreviewLeavesNoEntityOrLine) {
    const struct {
        const char* what;
        // The draft's bot model; 7 names no side.
        std::optional<std::uint8_t> botModel;
        // The game's nth spawn from the mark on fails (0: none): 1 the model, 2 the aim beam,
        // 3 the label.
        std::uint32_t failedSpawn;
        // An empty error accepts whatever reason follows "Preview failed: ".
        std::string_view error;
        // An empty log text skips the log check for that case.
        std::string_view log;
    } cases[] = {
        {"no model for the bots", std::uint8_t{7}, 0,
         "Static model preview requires ready services and a finite pose.",
         "preview-create-failed key=prefire:0 model= error=Static model preview"},
        {"the model", std::nullopt, 1, "", "preview-create-failed key=prefire:0"},
        {"the aim line", std::nullopt, 2, "", "preview-aim-failed key=prefire:0"},
        {"the label", std::nullopt, 3, "", ""},
    };
    const players::PlayerRef author = Author();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartEditing(author, "prefire");
        // Gives each case an empty draft, so the target marked below is the only one and its key
        // is prefire:0 again.
        ASSERT_TRUE(Say(author, ".edit new"));
        // Set after the new draft is started, so the value belongs to the draft that the mark will
        // use.
        Access::Draft(*editor_).botModel = c.botModel;
        // The log keeps growing over the cases, so only the increase is compared. The text for
        // "the model" also matches the line logged by the first case, so one match is already
        // there when that case starts.
        const std::size_t logged = c.log.empty() ? 0 : LogWith(c.log).size();
        // Armed right before the mark, so the count begins with the model of this preview.
        engine_->EntityLifecycle().FailCall(sim::server::EntityCallKind::kSpawn, c.failedSpawn);
        const DrillsSimLines lines = Replies(author, ".mark target");
        // Disarmed at once, so that no spawn of the next case can fail.
        engine_->EntityLifecycle().FailCall(sim::server::EntityCallKind::kSpawn, 0);
        EXPECT_TRUE(Heard(lines, "Preview failed: " + std::string(c.error)))
            << ::testing::PrintToString(lines);
        if (!c.log.empty()) {
            EXPECT_EQ(LogWith(c.log).size(), logged + 1);
        }
        // The mark itself succeeds: a preview that cannot be shown does not cost the author the
        // captured target.
        EXPECT_EQ(editor_->Draft().prefireTargets.size(), 1U);
        // When the label fails, the model and the aim line were already made. They must be taken
        // back too, so a preview stands complete or not at all.
        EXPECT_TRUE(Keys().empty());
        EXPECT_TRUE(Live(kEditorPreviewSimProp).empty());
        EXPECT_TRUE(Live(kEditorPreviewSimLabel).empty());
        EXPECT_TRUE(LinesOf(kEditorPreviewSimAim).empty());
    }
}

}  // namespace
}  // namespace vorelix::dev
