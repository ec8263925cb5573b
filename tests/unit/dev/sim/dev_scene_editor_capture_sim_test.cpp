// The scene editor's captures, edits and undo driven through chat on the simulated server: what
// each command stores in the draft (pose texts, crouch states, stable target numbers, aim
// points), what it answers, and what a refusal leaves unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_pose.h"
#include "dev/kit/editor_text.h"
#include "players/player_service.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// Runs editor commands as a player would and checks both the reply and the state behind it. Every
// test takes an author and opens an editing session first, then poses the pawn, sends a command,
// and reads the draft, the target numbers, the aim points and the undo stack. Chat words go
// through the inherited chat helpers, while HUD-only actions go to the executor through Act, and
// both change the same editor. Access also lets a test write the draft or the work state directly,
// to reach states such as Replay groups without recording; such a write adds no undo entry.
class DevSceneEditorCaptureTest : public DevSceneEditorSimTest {
  protected:
    // ".movetarget" and ".gototarget" are the HUD's actions, no chat words: the executor they
    // reach, with its answer.
    bool Act(const players::PlayerRef& author, EditorActionKind kind,
             std::vector<std::string> arguments, std::string& error) {
        EditorAction action;
        action.kind = static_cast<std::uint8_t>(kind);
        action.arguments = std::move(arguments);
        return Access::Execute(*editor_, action, author, error);
    }
    // The error is compared with the text's fallback exactly as stored, with no arguments filled
    // in, so this suits only answers that carry no values.
    void ExpectRefused(const players::PlayerRef& author, EditorActionKind kind,
                       std::vector<std::string> arguments, const EditorText& expected) {
        std::string error;
        // The arguments are passed as a copy, not moved, because both failure messages still print
        // them.
        EXPECT_FALSE(Act(author, kind, arguments, error)) << ::testing::PrintToString(arguments);
        EXPECT_EQ(error, expected.fallback) << ::testing::PrintToString(arguments);
    }
    void ExpectDone(const players::PlayerRef& author, EditorActionKind kind,
                    std::vector<std::string> arguments) {
        std::string error;
        EXPECT_TRUE(Act(author, kind, arguments, error)) << error;
    }

    // An empty name stands for a place name the game left unterminated. The ASSERT leaves only
    // this helper, so after a failure the calling test still runs on.
    void Place(const players::PlayerRef& author, std::optional<std::string_view> name) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPlaceName(author.slot, name, error)) << error;
    }
    // Read from the live pawn, so the result is the eye point at the moment of the call. Compare
    // it before the next Stand or Crouch, or it describes another pose.
    ScenePoint Eyes(const players::PlayerRef& author) {
        players::PlayerVector eyes{};
        std::string error;
        EXPECT_TRUE(players_.GetEyePosition(author, eyes, error)) << error;
        return {eyes[0], eyes[1], eyes[2]};
    }

    const DraftState& Draft() const { return editor_->Draft(); }
    const EditorDraftWork& Work() const { return editor_->DraftWork(); }
    DraftState& MutableDraft() { return Access::Draft(*editor_); }
    // Runs parallel to prefireTargets: entry i is the stable number of the target at position i +
    // 1. It is a copy, so a later command does not change a list already taken.
    std::vector<std::uint64_t> Ids() const { return Work().prefireTargetIds; }
    // Keys follow the scene type: "prefire:0" counts positions from zero, "spray:A:peek" names a
    // group and its pose, and "sniper:p1:2" a path and its zero-based point. A key with no capture
    // gives nullopt, which lets tests tell a dropped aim point from a moved one.
    std::optional<ScenePoint> Aim(std::string_view key) const {
        const auto found = Work().capturedKeys.find(key);
        return found != Work().capturedKeys.end() ? std::optional(found->second) : std::nullopt;
    }
};

// ---- .mark ------------------------------------------------------------------------------------

class DevSceneEditorCaptureSpawnTest : public DevSceneEditorCaptureTest,
                                       public ::testing::WithParamInterface<const char*> {};

// Runs once for each scene type listed below, since the player spawn is captured the same way in
// all three.
TEST_P(DevSceneEditorCaptureSpawnTest, ThePlayerSpawnIsThePoseAndThePlaceSuggestsTheName) {
    const players::PlayerRef author = Author();
    StartEditing(author, GetParam());
    Stand(author, {100.0F, -200.5F, 30.0F}, {10.0F, 90.0F, 0.0F});
    Place(author, "CTSpawn");
    Expect(author, ".mark player", kPlayerSpawnRecordedText);
    // The pose holds the eye point, not the feet: standing at z 30 gives 94, which is 64 higher,
    // while x, y and the angles pass through unchanged.
    EXPECT_EQ(Draft().playerSpawn,
              "setpos 100.000000 -200.500000 94.000000;setang 10.000000 90.000000 0.000000");
    EXPECT_EQ(Draft().suggestedName, "ct_spawn");
    EXPECT_EQ(Aim(kPlayerMarkerKey), Eyes(author));
    EXPECT_EQ(Work().undoStack.size(), 1U);

    // Every mark replaces the name; one the game left unterminated suggests "scene".
    Place(author, std::nullopt);
    // The command word and the kind are matched in any letter case. Ids are not, as the Sniper and
    // Spray tests show.
    Expect(author, ".MARK Player", kPlayerSpawnRecordedText);
    EXPECT_EQ(Draft().suggestedName, "scene");
    Place(author, "BombsiteA");
    Expect(author, ".mark player", kPlayerSpawnRecordedText);
    EXPECT_EQ(Draft().suggestedName, "bombsite_a");
}

INSTANTIATE_TEST_SUITE_P(DevSceneEditorCaptureEveryType, DevSceneEditorCaptureSpawnTest,
                         ::testing::Values("prefire", "spray transfer", "sniper"));

// The refusals run as one batch and the draft is checked after it, so a single case that stored
// something would show up in the counts below.
TEST_F(DevSceneEditorCaptureTest, WrongKindsAndArgumentCountsAreRefusedAndChangeNothing) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    // The answers are held by reference, so they must be texts that outlive the table, as the
    // named constants do.
    const struct {
        const char* line;
        const EditorText& answer;
    } cases[] = {
        {".mark target", kSprayMarkUsageText}, {".mark", kSprayMarkUsageText},
        {".mark player 3", kMarkNoSlotText},   {".mark hide", kMarkNoSlotText},
        {".mark peek A B", kMarkNoSlotText},   {".mark hide bad.id", kMarkSprayIdUsageText},
    };
    for (const auto& c : cases) {
        Expect(author, c.line, c.answer);
    }
    EXPECT_EQ(Draft().sprayBots.size(), 0U);
    EXPECT_EQ(Draft().playerSpawn, "");
    EXPECT_TRUE(Work().undoStack.empty());
    EXPECT_TRUE(Work().capturedKeys.empty());

    // A dead author captures nothing.
    std::string error;
    // The kill comes after the checks above, so this refusal is due to the dead pawn alone: the
    // same command succeeds for a living author.
    ASSERT_TRUE(engine_->Server().Kill(author.slot, error)) << error;
    Expect(author, ".mark player", kCaptureNeedsLivingText);
    EXPECT_EQ(Draft().playerSpawn, "");
}

// Positions and stable numbers drift apart here, so the two kinds of value in the answers can be
// told from each other.
TEST_F(DevSceneEditorCaptureTest, SixtyFourTargetsAreTheLimitOfMarkAndInsert) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    Expect(author, ".mark hide A", kPrefireMarkUsageText);
    // Stops one short of the limit, so the insert below is the command that fills the list.
    for (int i = 0; i < 63; ++i) {
        Stand(author, {static_cast<float>(i), 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
        ASSERT_TRUE(Say(author, ".mark target"));
    }
    ASSERT_EQ(Draft().prefireTargets.size(), 63U);
    EXPECT_EQ(Ids().back(), 63U);
    // The answer gives the position first and then the number: the new target stands at 1 but is
    // number 64, after the 63 marks.
    Expect(author, ".insert 1", kPrefireInsertedText, {"1", "64"});
    EXPECT_EQ(Ids().front(), 64U);
    Expect(author, ".mark target", kPrefireTargetLimitText);
    Expect(author, ".insert 1", kPrefireTargetLimitText);
    EXPECT_EQ(Draft().prefireTargets.size(), 64U);
    Expect(author, ".undo", kUndoText);
    // The 64 here is the position at the end of the list. The target's number is 65, because the
    // undone insert used up 64 and the two refused commands took none.
    Expect(author, ".mark targetcrouch", kPrefireTargetAddedText, {"64"});
    EXPECT_EQ(Ids().back(), 65U) << "numbers are never reused";
}

// A mark's kind decides the stored crouch whatever the pawn does, while an insert takes the pawn's
// own state. The author's crouch is therefore set against the kind for both marks.
TEST_F(DevSceneEditorCaptureTest, TargetKindsSetTheCrouchAndInsertReadsTheRealOne) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    Crouch(author, true);
    DrillsSimLines lines = Replies(author, ".mark target");
    EXPECT_TRUE(Heard(lines, kPrefireTargetAddedText, {"1"}));
    // The author is crouched, yet no crouch notice comes: it follows the stored state, which
    // ".mark target" makes standing.
    EXPECT_FALSE(Heard(lines, kCrouchPreviewStandingText));
    Crouch(author, false);
    lines = Replies(author, ".mark TargetCrouch");
    EXPECT_TRUE(Heard(lines, kPrefireTargetAddedText, {"2"}));
    EXPECT_TRUE(Heard(lines, kCrouchPreviewStandingText));
    Expect(author, ".insert 3", kPrefireInsertedText, {"3", "3"});
    Crouch(author, true);
    Expect(author, ".insert 1", kPrefireInsertedText, {"1", "4"});
    ASSERT_EQ(Draft().prefireTargets.size(), 4U);
    // In list order these are number 4 (inserted crouched), 1 (marked "target" while crouched), 2
    // (marked "targetcrouch" while standing) and 3 (inserted standing).
    const std::array<std::string_view, 4> endings = {";true", ";false", ";true", ";false"};
    for (std::size_t i = 0; i < endings.size(); ++i) {
        EXPECT_TRUE(Draft().prefireTargets[i].ends_with(endings[i])) << Draft().prefireTargets[i];
    }
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{4, 1, 2, 3}));
}

// A Spray group has one crouch flag for both of its poses. The peek mark sets it, and a hide mark
// neither changes it nor repeats the crouch notice.
TEST_F(DevSceneEditorCaptureTest, SprayPosesKeepTheGroupsCrouchAndTurnAReplayGroupBack) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    Crouch(author, true);
    DrillsSimLines lines = Replies(author, ".mark peek A");
    EXPECT_TRUE(Heard(lines, kPoseRecordedText));
    EXPECT_TRUE(Heard(lines, kCrouchPreviewStandingText));
    ASSERT_EQ(Draft().sprayBots.size(), 1U);
    EXPECT_TRUE(Draft().sprayBots[0].crouching);
    EXPECT_EQ(Aim("spray:A:peek"), Eyes(author));
    lines = Replies(author, ".mark hide A");
    EXPECT_FALSE(Heard(lines, kCrouchPreviewStandingText));
    EXPECT_TRUE(Draft().sprayBots[0].crouching) << "a hide pose leaves the crouch";
    Crouch(author, false);
    Expect(author, ".mark peekcrouch B", kCrouchPreviewStandingText);
    EXPECT_TRUE(Draft().sprayBots[1].crouching);

    // A pose captured for a Replay group makes it a pose group again.
    const std::string peek = Draft().sprayBots[0].peekPosition;
    MutableDraft().sprayBots[0].replay = "a_run";
    Stand(author, {5.0F, 6.0F, 7.0F}, {0.0F, 0.0F, 0.0F});
    Expect(author, ".mark hide A", kPoseRecordedText);
    EXPECT_EQ(Draft().sprayBots[0].replay, "");
    EXPECT_EQ(Draft().sprayBots[0].peekPosition, peek);
    // Feet at z 7 plus the 64 of eye height give 71. The prefix stops at the point, so the
    // decimals are left open.
    EXPECT_TRUE(Draft().sprayBots[0].hidePosition.starts_with("setpos 5.000000 6.000000 71."));
}

// The refusal must come before the group is created: the list is still empty after the hide mark,
// and only the accepted peek adds group A.
TEST_F(DevSceneEditorCaptureTest, TheNormalDatasetRefusesHidePoses) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray normal");
    Expect(author, ".mark hide A", kSprayStaticOnlyText);
    EXPECT_TRUE(Draft().sprayBots.empty());
    Expect(author, ".mark peek A", kPoseRecordedText);
    EXPECT_EQ(Draft().sprayBots.size(), 1U);
}

// The path's own progress decides what is accepted: the first point is the start, the second the
// middle, and after that only an end will do. Once the end is in, both point and end marks are
// refused.
TEST_F(DevSceneEditorCaptureTest, ASniperPointPathTakesStartMiddleAndEndInOrder) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    DraftSniperPath points;
    points.id = "p1";
    DraftSniperPath replay;
    replay.id = "r1";
    replay.movement = "replay";
    // The paths are put straight into the draft, so the undo count at the end covers captures
    // only.
    MutableDraft().sniperPaths = {points, replay};
    Expect(author, ".mark point nope", kSniperPathMissingText);
    // The path exists as "p1"; ids must match in letter case too.
    Expect(author, ".mark point P1", kSniperPathMissingText);
    Expect(author, ".mark point r1", kSniperReplayPathText);
    Expect(author, ".mark end p1", kSniperPointOrderText);
    Expect(author, ".mark point p1", kPoseRecordedText);
    Expect(author, ".mark point p1", kPoseRecordedText);
    Expect(author, ".mark point p1", kSniperPointOrderText);
    Crouch(author, true);
    // A plain end mark takes the crouch from the pawn, so the crouched author makes the whole path
    // crouching.
    Expect(author, ".mark end p1", kCrouchPreviewStandingText);
    Expect(author, ".mark point p1", kSniperPointFinishedText);
    Expect(author, ".mark endcrouch p1", kSniperPointFinishedText);
    const DraftSniperPath& path = Draft().sniperPaths[0];
    EXPECT_EQ(path.points.size(), 3U);
    EXPECT_TRUE(path.crouching);
    EXPECT_TRUE(path.endCaptured);
    EXPECT_TRUE(Aim("sniper:p1:2").has_value());
    // Start, middle and end make one entry apiece; the refused marks add none.
    EXPECT_EQ(Work().undoStack.size(), 3U);
}

// ---- .insert, .del, .movetarget, .gototarget ---------------------------------------------------

TEST_F(DevSceneEditorCaptureTest, InsertAndDeleteKeepStableNumbersAndMoveTheAimPoints) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    Expect(author, ".del 1", kPrefireDeleteIndexText);
    // With an empty list only position 1 can be inserted at, so 2 is already past the end. The
    // rest are a zero, an extra argument, signed values, a word, and a number too large for 64
    // bits.
    for (const char* line : {".insert 0", ".insert 2", ".insert 1 2", ".insert -1", ".insert +1",
                             ".insert x", ".insert 99999999999999999999"}) {
        Expect(author, line, kPrefireInsertIndexText);
    }
    EXPECT_TRUE(Work().undoStack.empty());
    Expect(author, ".insert 1", kPrefireInsertedText, {"1", "1"});
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{1}));
    Stand(author, {10.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    ASSERT_TRUE(Say(author, ".mark target"));
    Stand(author, {20.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    ASSERT_TRUE(Say(author, ".mark target"));
    ASSERT_TRUE(Say(author, ".mark player"));
    // Taken before the list shifts: the second and third points are expected one key higher after
    // the insert and in part back again after the delete.
    const std::array<std::optional<ScenePoint>, 3> before = {Aim("prefire:0"), Aim("prefire:1"),
                                                             Aim("prefire:2")};
    ASSERT_TRUE(before[2].has_value());
    ASSERT_TRUE(Aim(kPlayerMarkerKey).has_value());

    Stand(author, {30.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    Expect(author, ".insert 2", kPrefireInsertedText, {"2", "4"});
    // The new target takes position 2 with number 4, pushing numbers 2 and 3 to positions 3 and 4.
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{1, 4, 2, 3}));
    EXPECT_EQ(Aim("prefire:0"), before[0]);
    EXPECT_EQ(Aim("prefire:1"), Eyes(author));
    EXPECT_EQ(Aim("prefire:2"), before[1]);
    EXPECT_EQ(Aim("prefire:3"), before[2]);
    EXPECT_FALSE(Aim(kPlayerMarkerKey).has_value()) << "other keys are not carried";

    const std::string deleted = Draft().prefireTargets[2];
    Expect(author, ".del 3", kPrefireDeletedText, {"3", "3"});
    // ".del 3" counts positions, so it removes number 2 and leaves number 3 in the list.
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{1, 4, 3}));
    EXPECT_EQ(Aim("prefire:2"), before[2]);
    EXPECT_FALSE(Aim("prefire:3").has_value());
    // HUD actions name a target by its stable number. Position 2 is still filled, by number 4, but
    // number 2 is gone and both actions are refused.
    ExpectRefused(author, EditorActionKind::kMoveTarget, {"2", "up"}, kPrefireMoveUnavailableText);
    ExpectRefused(author, EditorActionKind::kGoToTarget, {"2"}, kPrefireTargetUnavailableText);

    // Undo brings the target back with its number and its aim point.
    Expect(author, ".undo", kUndoText);
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{1, 4, 2, 3}));
    EXPECT_EQ(Draft().prefireTargets[2], deleted);
    EXPECT_EQ(Aim("prefire:2"), before[1]);
}

// A move swaps two neighbours along with their numbers and aim points, and leaves the moved target
// selected by number, not by position.
TEST_F(DevSceneEditorCaptureTest, MovingATargetSwapsItsNeighbourAndSelectsIt) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    for (int i = 0; i < 7; ++i) {
        Stand(author, {static_cast<float>(i), 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
        ASSERT_TRUE(Say(author, ".mark target"));
    }
    const std::vector<std::string> targets = Draft().prefireTargets;
    const std::size_t edits = Work().undoStack.size();
    // Moving past either end, an absent number and a word that is no number all count as an
    // unavailable move; only a wrong argument count or direction gets the usage text.
    const std::vector<std::vector<std::string>> unavailable = {
        {"1", "up"}, {"7", "down"}, {"9", "up"}, {"x", "up"}};
    for (const std::vector<std::string>& arguments : unavailable) {
        ExpectRefused(author, EditorActionKind::kMoveTarget, arguments,
                      kPrefireMoveUnavailableText);
    }
    const std::vector<std::vector<std::string>> usage = {{"5"}, {"5", "left"}, {"5", "up", "1"}};
    for (const std::vector<std::string>& arguments : usage) {
        ExpectRefused(author, EditorActionKind::kMoveTarget, arguments, kPrefireMoveUsageText);
    }
    EXPECT_EQ(Work().undoStack.size(), edits);

    const std::optional<ScenePoint> fifth = Aim("prefire:4");
    const std::optional<ScenePoint> sixth = Aim("prefire:5");
    ExpectDone(author, EditorActionKind::kMoveTarget, {"5", "DOWN"});
    // Number 5 has traded places with number 6 and is now sixth in the list.
    EXPECT_EQ(Ids(), (std::vector<std::uint64_t>{1, 2, 3, 4, 6, 5, 7}));
    EXPECT_EQ(Draft().prefireTargets[5], targets[4]);
    EXPECT_EQ(Draft().prefireTargets[4], targets[5]);
    EXPECT_EQ(Aim("prefire:5"), fifth);
    EXPECT_EQ(Aim("prefire:4"), sixth);
    EXPECT_EQ(Work().selection, "5");
    // The menu page follows the moved target: in sixth place it is on the second page, and back in
    // fifth place below it is on the first.
    EXPECT_EQ(editor_->Hud().menuPage, 1U);
    // The same number is sent again although the target now stands sixth, and the move finds it
    // there.
    ExpectDone(author, EditorActionKind::kMoveTarget, {"5", "up"});
    EXPECT_EQ(Draft().prefireTargets, targets);
    EXPECT_EQ(editor_->Hud().menuPage, 0U);
    // The two moves cancel out in the draft but remain two separate undo entries.
    EXPECT_EQ(Work().undoStack.size(), edits + 2);
}

// The target is captured in one place and the author then moved away, so the position and yaw read
// back can only come from the teleport.
TEST_F(DevSceneEditorCaptureTest, GoingToATargetMovesALivingAuthorOntoIt) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    Stand(author, {100.0F, 200.0F, 0.0F}, {5.0F, 45.0F, 0.0F});
    ASSERT_TRUE(Say(author, ".mark target"));
    Stand(author, {-300.0F, 50.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    const std::size_t edits = Work().undoStack.size();
    ExpectDone(author, EditorActionKind::kGoToTarget, {"1"});
    EXPECT_EQ(Work().selection, "1");
    players::PlayerVector position{};
    players::PlayerVector angles{};
    std::string error;
    ASSERT_TRUE(players_.GetPosition(author, position, error)) << error;
    ASSERT_TRUE(players_.GetViewAngles(author, angles, error)) << error;
    EXPECT_EQ(position[0], 100.0F);
    EXPECT_EQ(position[1], 200.0F);
    EXPECT_EQ(angles[1], 45.0F);
    EXPECT_EQ(Work().undoStack.size(), edits) << "no edit";
    ExpectRefused(author, EditorActionKind::kGoToTarget, {"2"}, kPrefireTargetUnavailableText);
    // A surplus argument gets the same answer as an unknown number; there is no usage text for
    // this action.
    ExpectRefused(author, EditorActionKind::kGoToTarget, {"1", "2"}, kPrefireTargetUnavailableText);

    Stand(author, {-300.0F, 50.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
    ASSERT_TRUE(engine_->Server().Kill(author.slot, error)) << error;
    ExpectRefused(author, EditorActionKind::kGoToTarget, {"1"}, kPrefireTeleportRequiresAliveText);
    // The refusal leaves the author dead: going to a target does not respawn anyone.
    EXPECT_FALSE(engine_->Server().Players().LivingPawn(author.slot).has_value());
}

// ---- Spray groups and Sniper paths
// ---------------------------------------------------------------

TEST_F(DevSceneEditorCaptureTest, SprayGroupsMoveAndDeleteAndAReplayDeletionClearsUndo) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    for (const char* line : {".mark hide A", ".mark peek A", ".mark hide B", ".mark peek B",
                             ".mark peek C", ".mark hide C"}) {
        ASSERT_TRUE(Say(author, line));
    }
    Expect(author, ".movebot A up", kSprayMoveUnavailableText);
    // A has B below it and could move down, so this refusal comes from the lower-case id not
    // matching.
    Expect(author, ".movebot a down", kSprayMoveUnavailableText);
    Expect(author, ".movebot B sideways", kSprayMoveUsageText);
    ASSERT_TRUE(Say(author, ".movebot C Up"));
    EXPECT_EQ(Work().selection, "C");
    EXPECT_EQ(editor_->Hud().menuPage, 0U);
    ASSERT_EQ(Draft().sprayBots.size(), 3U);
    // C has passed B, so the order is now A, C, B and the deletion of position 3 below removes B.
    EXPECT_EQ(Draft().sprayBots[1].id, "C");
    Expect(author, ".insert 1", kInsertPrefireOnlyText);

    Expect(author, ".del 4", kSprayDeleteIndexText);
    Expect(author, ".del 0", kSprayDeleteIndexText);
    // The answer holds the position, the group's id and the number of groups left.
    Expect(author, ".del 3", kSprayDeletedText, {"3", "B", "2"});
    EXPECT_FALSE(Aim("spray:B:peek").has_value());
    Expect(author, ".undo", kUndoText);
    EXPECT_EQ(Draft().sprayBots[2].id, "B");
    EXPECT_TRUE(Aim("spray:B:peek").has_value());

    MutableDraft().sprayBots[0].replay = "a_run";
    Expect(author, ".del 1", kSprayReplayDeletedText, {"1", "A", "2"});
    // No draft names it any more: the clean-up took it off the queue at once.
    EXPECT_TRUE(Access::Recording(*editor_).pendingReplayCleanup.empty());
    // The whole history goes, including the earlier marks and the move, so no snapshot can bring
    // back a group that names the Replay.
    EXPECT_TRUE(Work().undoStack.empty());
    Expect(author, ".undo", kNothingToUndoText);
    EXPECT_EQ(Draft().sprayBots.size(), 2U);
}

// The selection must not point at a deleted path: it falls to the first one left, or to nothing
// when the last path goes.
TEST_F(DevSceneEditorCaptureTest, DeletingTheSelectedSniperPathSelectsTheFirstLeft) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    DraftSniperPath first;
    first.id = "p1";
    DraftSniperPath second;
    second.id = "p2";
    MutableDraft().sniperPaths = {first, second};
    Access::Work(*editor_).selectedPathId = "p1";
    // Gives p1 an aim point, so the deletion has one to drop and the undo one to restore.
    ASSERT_TRUE(Say(author, ".mark point p1"));
    Expect(author, ".insert 1", kInsertPrefireOnlyText);
    Expect(author, ".del P1", kSniperDeleteUsageText);
    Expect(author, ".del", kSniperDeleteUsageText);
    Expect(author, ".del p1", kSniperPathDeletedText, {"p1"});
    EXPECT_EQ(Work().selectedPathId, "p2");
    EXPECT_FALSE(Aim("sniper:p1:0").has_value());
    Expect(author, ".undo", kUndoText);
    // The snapshot carries the selection as well as the path, so undo moves it back from p2.
    EXPECT_EQ(Work().selectedPathId, "p1");
    EXPECT_TRUE(Aim("sniper:p1:0").has_value());

    Access::Work(*editor_).selectedPathId = "p2";
    MutableDraft().sniperPaths[1].movement = "replay";
    Expect(author, ".del p2", kSniperReplayDeletedText, {"p2"});
    EXPECT_EQ(Work().selectedPathId, "p1");
    EXPECT_TRUE(Work().undoStack.empty()) << "a Replay path's deletion clears the history";
    Access::Work(*editor_).selectedPathId = "p1";
    ASSERT_TRUE(Say(author, ".del p1"));
    EXPECT_EQ(Work().selectedPathId, "");
}

// ---- .undo ------------------------------------------------------------------------------------

TEST_F(DevSceneEditorCaptureTest, SixtyFourEditsAreKeptAndTheOldestIsDropped) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    std::vector<std::string> spawns;
    for (int i = 0; i < 65; ++i) {
        Stand(author, {static_cast<float>(i), 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
        ASSERT_TRUE(Say(author, ".mark player"));
        spawns.push_back(Draft().playerSpawn);
    }
    EXPECT_EQ(Work().undoStack.size(), 64U);
    // spawns[i] is the state after mark i + 1. The draft starts at spawns[64], so the first undo
    // must give spawns[63] and the 64th spawns[0]. The dropped snapshot was the one with no spawn
    // at all.
    for (int i = 63; i >= 0; --i) {
        ASSERT_TRUE(Say(author, ".undo"));
        ASSERT_EQ(Draft().playerSpawn, spawns[static_cast<std::size_t>(i)]) << i;
    }
    Expect(author, ".undo", kNothingToUndoText);
    EXPECT_EQ(Draft().playerSpawn, spawns[0]) << "the state after the first edit";
}

TEST_F(DevSceneEditorCaptureTest, UndoKeepsTheDraftsIdentity) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    ASSERT_TRUE(Say(author, ".mark target"));
    // The identity is written after the mark, so the snapshot does not hold it. An undo that
    // restored the whole draft would wipe these fields.
    DraftState& draft = MutableDraft();
    draft.savedFileName = "mid_a";
    draft.savedDisplayName = "Mid A";
    draft.authoringId = "author-1";
    draft.originId = "library-7";
    draft.originName = "Library Mid";
    Expect(author, ".undo", kUndoText);
    EXPECT_TRUE(Draft().prefireTargets.empty());
    EXPECT_EQ(Draft().savedFileName, "mid_a");
    EXPECT_EQ(Draft().savedDisplayName, "Mid A");
    EXPECT_EQ(Draft().authoringId, "author-1");
    EXPECT_EQ(Draft().originId, "library-7");
    EXPECT_EQ(Draft().originName, "Library Mid");
    // The counter holds the last number given, not the one to come: the undone target was number
    // 1, and the next would be 2.
    EXPECT_EQ(Work().nextPrefireTargetId, 1U) << "numbers are not taken back";
}

}  // namespace
}  // namespace vorelix::dev
