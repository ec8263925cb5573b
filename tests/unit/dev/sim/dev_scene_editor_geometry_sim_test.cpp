// The scene editor's boundary and guide-line capture driven through chat and the game's
// weapon_fire and bullet_impact events on the simulated server: one point per shot, the point
// limits, storing and clearing with their undo snapshots, undo of captured points, and the
// previews the boundary service draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_text.h"
#include "training/services/training_boundary_service.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;
using EditorGeometryImpact = std::array<float, 3>;

// A square of 200 units: a valid boundary polygon.
constexpr std::array<EditorGeometryImpact, 4> kEditorGeometrySquare = {{
    {0.0F, 0.0F, 10.0F},
    {200.0F, 0.0F, 10.0F},
    {200.0F, 200.0F, 10.0F},
    {0.0F, 200.0F, 10.0F},
}};
// What .boundend answers with two captured points; the tests below store three and four without
// complaint.
constexpr std::string_view kEditorGeometryPolygonCount =
    "Training boundary polygon point count is outside the supported range.";

// Helpers for driving a capture the way a player does: chat words start and end it, game events
// add the points. What came of it is read from three places that must agree, namely the editor's
// status, its draft and the entries of the boundary service.
class DevSceneEditorGeometryTest : public DevSceneEditorSimTest {
  protected:
    // The diagnostics line's geometry words (" geometry=... points=N").
    std::string GeometryWords() const {
        // Cuts from " geometry=" up to, but not including, " recording=", giving for example "
        // geometry=line points=1" with its leading space. The status line must hold the first
        // word: if it is missing, find returns npos and substr throws.
        const std::string line = editor_->StatusLine();
        const std::size_t from = line.find(" geometry=");
        return line.substr(from, line.find(" recording=") - from);
    }
    // The event's userid carries the player's slot. ASSERT_TRUE in a helper leaves only the
    // helper, so a test goes on after a failure here.
    void FireShot(const players::PlayerRef& shooter) {
        ASSERT_TRUE(engine_->GameEvents().Fire(
            "weapon_fire", {{"userid", std::to_string(shooter.slot)}, {"weapon", "weapon_awp"}}));
    }
    // Coordinates travel as text with six decimals, 10.0F as "10.000000". The whole numbers used
    // in the exact comparisons come through unchanged.
    void Impact(const players::PlayerRef& shooter, EditorGeometryImpact at) {
        ASSERT_TRUE(
            engine_->GameEvents().Fire("bullet_impact", {{"userid", std::to_string(shooter.slot)},
                                                         {"x", std::to_string(at[0])},
                                                         {"y", std::to_string(at[1])},
                                                         {"z", std::to_string(at[2])}}));
    }
    // One shot with an impact at each of `impacts`: what the author heard.
    DrillsSimLines Shoot(const players::PlayerRef& shooter,
                         std::initializer_list<EditorGeometryImpact> impacts,
                         const players::PlayerRef& listener) {
        // The weapon_fire has to come before its impacts, because an impact counts for the last
        // shot seen. The listener is separate from the shooter so that a test can ask what the
        // author hears of somebody else's shot.
        return ChatDuring(listener, [&] {
            FireShot(shooter);
            for (const EditorGeometryImpact& at : impacts) {
                Impact(shooter, at);
            }
        });
    }
    DrillsSimLines Shoot(const players::PlayerRef& author,
                         std::initializer_list<EditorGeometryImpact> impacts) {
        return Shoot(author, impacts, author);
    }
    // One shot at each corner of the square (the first `count`).
    void ShootSquare(const players::PlayerRef& author, std::size_t count) {
        // Drops the chat lines it gets back; callers check the point count or the stored result
        // instead.
        for (std::size_t i = 0; i < count; ++i) {
            Shoot(author, {kEditorGeometrySquare[i]});
        }
    }

    // Returns null when nothing is drawn for that owner. The pointer refers to the service's
    // entry, so look it up again after any shot or chat word that may redraw or remove the
    // preview.
    const training::TrainingBoundaryEntry* Drawn(std::string_view owner) const {
        for (const training::TrainingBoundaryEntry& entry : others_.boundary.Entries()) {
            if (entry.owner == owner) {
                return &entry;
            }
        }
        return nullptr;
    }
    // Counts the points of the running capture, not the stored ones: after a successful .boundend
    // it is 0 while the draft holds 4.
    std::size_t Points() const { return editor_->Status().points; }
    // The depth of the draft's undo stack. Points captured along the way must not change it;
    // storing them does.
    std::size_t Undos() const { return editor_->DraftWork().undoStack.size(); }
};

// ---- The words ----------------------------------------------------------------------------------

struct EditorGeometryFamilyRow {
    std::string_view scene;
    std::string_view word;
    const EditorText* refusal;
};

// Prefire takes guide lines and sniper takes boundaries, while "spray normal" takes neither, which
// is why it appears once with each family.
TEST_F(DevSceneEditorGeometryTest, EachFamilyBelongsToItsOwnSceneType) {
    const EditorGeometryFamilyRow rows[] = {
        {"prefire", ".boundstart", &kBoundaryUnsupportedText},
        {"prefire", ".boundclear", &kBoundaryUnsupportedText},
        {"sniper", ".linestart", &kGuideLineUnsupportedText},
        {"sniper", ".lineend", &kGuideLineUnsupportedText},
        {"spray normal", ".linestart", &kGuideLineUnsupportedText},
        {"spray normal", ".boundstart", &kBoundaryUnsupportedText},
    };
    const players::PlayerRef author = Author();
    for (const EditorGeometryFamilyRow& row : rows) {
        StartEditing(author, row.scene);
        Expect(author, row.word, *row.refusal);
        // A refused start word must not leave a capture running, or later shots would add points
        // to a scene that cannot store them.
        EXPECT_EQ(editor_->Status().geometry, kNoGeometryCapture) << row.scene << " " << row.word;
    }
    // The own family's words answer.
    StartEditing(author, "sniper");
    // The counterpart to the table: without it, an editor that refused every word would pass.
    Expect(author, ".boundstart", kBoundStartedText);
    StartEditing(author, "prefire");
    Expect(author, ".linestart", kLineStartedText);
}

TEST_F(DevSceneEditorGeometryTest, BackAndEndNeedTheirOwnRunningCapture) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    // With no capture running, .lineback and .lineend answer differently: the first only finds no
    // point to remove, the second asks for a start.
    Expect(author, ".lineback", kNoPointToRemoveText);
    Expect(author, ".lineend", kStartCaptureFirstText);
    Expect(author, ".linestart", kLineStartedText);
    Expect(author, ".lineback", kNoPointToRemoveText);
    // Zero points and one point are both too short for a line. Neither answer ends the capture, so
    // the shot below still counts as point 1.
    Expect(author, ".lineend", kGuideLineTooShortText);
    Shoot(author, {{1.0F, 2.0F, 3.0F}});
    Expect(author, ".lineend", kGuideLineTooShortText);
    EXPECT_EQ(GeometryWords(), " geometry=line points=1");
    // A refused end word stores nothing, so it must not take an undo snapshot either.
    EXPECT_EQ(Undos(), 0U);
}

// ---- Shots and impacts --------------------------------------------------------------------------

TEST_F(DevSceneEditorGeometryTest, OneShotAddsOnePointHowEverManyImpactsItMakes) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    Expect(author, ".linestart", kLineStartedText);

    const DrillsSimLines burst =
        Shoot(author, {{10.0F, 20.0F, 30.0F}, {11.0F, 21.0F, 31.0F}, {12.0F, 22.0F, 32.0F}});
    // Compared as a whole list: three impacts give one line, not one line and two refusals.
    EXPECT_EQ(burst, DrillsSimLines{Line(kPointCapturedText, {"1"})});
    // A late impact with no shot since belongs to the last one.
    Wall(100);
    // Once a shot has been counted, it takes a new weapon_fire to let another point in: this
    // impact leaves the count at 1, and the shot below makes it 2.
    Impact(author, {13.0F, 23.0F, 33.0F});
    EXPECT_EQ(Points(), 1U);
    EXPECT_TRUE(Heard(Shoot(author, {{14.0F, 24.0F, 34.0F}}), kPointCapturedText, {"2"}));

    // A negative coordinate, to show that the sign survives the trip through the event. Its height
    // of 7 becomes 15.
    const DrillsSimLines next = Shoot(author, {{-5.0F, 6.0F, 7.0F}});
    EXPECT_TRUE(Heard(next, kPointCapturedText, {"3"})) << ::testing::PrintToString(next);
    // A guide-line point floats 8 units above the impact.
    const std::vector<ScenePoint> expected = {
        {10.0F, 20.0F, 38.0F}, {14.0F, 24.0F, 42.0F}, {-5.0F, 6.0F, 15.0F}};
    const training::TrainingBoundaryEntry* drawn = Drawn(DevSceneEditorModule::kGuideLineOwner);
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->points.size(), 3U);
    // The preview is raised like the stored line: an impact at 34 is drawn at 42.
    EXPECT_EQ(drawn->points[1].z, 42.0F);
    Expect(author, ".lineend", kPointsStoredText, {"3"});
    // Exact equality on order and position, so neither the dropped impacts (11, 12, 13) nor an
    // unraised height could slip through.
    EXPECT_EQ(editor_->Draft().guideLine, expected);
}

TEST_F(DevSceneEditorGeometryTest, WithoutShotsAnImpactWithin45MsOfThePointIsDropped) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    Expect(author, ".boundstart", kBoundStartedText);
    // No weapon_fire has come in this capture, so only the time since the last point can tell one
    // shot from the next.
    Impact(author, kEditorGeometrySquare[0]);
    EXPECT_EQ(Points(), 1U);
    // The clock counts nanoseconds: 45'000'000 is exactly 45 ms, and at exactly that distance the
    // impact is still dropped.
    editorClock_.Advance(45'000'000);
    Impact(author, kEditorGeometrySquare[1]);
    EXPECT_EQ(Points(), 1U);
    // One nanosecond more is enough. As another impact was dropped just before, this also shows
    // that the time runs from the last point taken: had the dropped one restarted it, this impact
    // would be refused too.
    editorClock_.Advance(1);
    Impact(author, kEditorGeometrySquare[1]);
    EXPECT_EQ(Points(), 2U);
    // A boundary point is the impact itself.
    const training::TrainingBoundaryEntry* drawn = Drawn(DevSceneEditorModule::kBoundaryOwner);
    ASSERT_NE(drawn, nullptr);
    // The height stays 10, without the 8 units a guide-line point gets.
    EXPECT_EQ(drawn->points.back(), (training::TrainingPoint{200.0F, 0.0F, 10.0F}));
}

TEST_F(DevSceneEditorGeometryTest, OtherPlayersAndAnOpenMenuAreIgnoredSilently) {
    const players::PlayerRef author = Author();
    const players::PlayerRef other = Author("other");
    StartEditing(author, "prefire");
    Expect(author, ".linestart", kLineStartedText);
    // Fired twice so that both chats are checked: neither the author nor the shooter hears
    // anything.
    EXPECT_TRUE(Shoot(other, {{1.0F, 1.0F, 1.0F}}, author).empty());
    EXPECT_TRUE(Shoot(other, {{1.0F, 1.0F, 1.0F}}, other).empty());
    EXPECT_EQ(Points(), 0U);
    // The shot itself must not be counted either, not just its point. A counted shot would change
    // how the author's next impact is judged.
    EXPECT_EQ(Access::Geometry(*editor_).geometryShots, 0U);

    // Sets the flag directly instead of opening the menu through chat, so that nothing but the
    // flag differs from the capture that works.
    Access::Hud(*editor_).hudOpen = true;
    EXPECT_TRUE(Shoot(author, {{1.0F, 1.0F, 1.0F}}).empty());
    EXPECT_EQ(Points(), 0U);
    EXPECT_EQ(Access::Geometry(*editor_).geometryShots, 0U);
    Access::Hud(*editor_).hudOpen = false;
    EXPECT_TRUE(Heard(Shoot(author, {{1.0F, 1.0F, 1.0F}}), kPointCapturedText, {"1"}));
}

struct EditorGeometryLimitRow {
    std::string_view scene;
    std::string_view start;
    // The last count still accepted: 16 points for a boundary, 129 for a guide line.
    std::size_t limit;
};

TEST_F(DevSceneEditorGeometryTest, ThePointPastTheLimitOrOutOfTheWorldIsRejected) {
    const EditorGeometryLimitRow rows[] = {
        {"sniper", ".boundstart", 16},
        {"prefire", ".linestart", 129},
    };
    const players::PlayerRef author = Author();
    for (const EditorGeometryLimitRow& row : rows) {
        StartEditing(author, row.scene);
        ASSERT_TRUE(Say(author, row.start));
        // A point far outside the world is refused while there is still room, and it uses up none
        // of the limit.
        EXPECT_TRUE(Heard(Shoot(author, {{1.0e9F, 0.0F, 0.0F}}), kPointRejectedText)) << row.scene;
        EXPECT_EQ(Points(), 0U);
        for (std::size_t i = 0; i < row.limit; ++i) {
            // A circle of points: the boundary's stays a valid polygon.
            const float angle = static_cast<float>(i) * 0.39F;
            // Steps of 0.39 radians put the sixteenth point at 15 x 0.39 = 5.85, short of a full
            // turn of about 6.28, so the boundary never crosses itself. The guide line's 129
            // points go round several times, and all of them are still accepted.
            Shoot(author, {{500.0F * std::cos(angle), 500.0F * std::sin(angle), 0.0F}});
        }
        EXPECT_EQ(Points(), row.limit) << row.scene;
        const DrillsSimLines over = Shoot(author, {{0.0F, 0.0F, 0.0F}});
        // The full capture answers with the same sentence as the point outside the world, and says
        // it once.
        EXPECT_EQ(over, DrillsSimLines{Line(kPointRejectedText)}) << row.scene;
        EXPECT_EQ(Points(), row.limit) << row.scene;
    }
}

// ---- Storing, clearing and undo -----------------------------------------------------------------

TEST_F(DevSceneEditorGeometryTest, ARefusedBoundaryKeepsTheCaptureAndFourPointsAreStored) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    Expect(author, ".boundstart", kBoundStartedText);
    ShootSquare(author, 2);
    const DrillsSimLines refused = Replies(author, ".boundend");
    EXPECT_TRUE(Heard(refused, kEditorGeometryPolygonCount)) << ::testing::PrintToString(refused);
    // The refusal costs the author nothing: capture, points, draft and undo stack are all as they
    // were before .boundend, so he can shoot on.
    EXPECT_EQ(editor_->Status().geometry, kBoundaryCapture);
    EXPECT_EQ(Points(), 2U);
    EXPECT_TRUE(editor_->Draft().boundary.empty());
    EXPECT_EQ(Undos(), 0U);

    // Continues from the two points kept after the refusal; had they been lost, .boundend would
    // find 2 here and not 4.
    Shoot(author, {kEditorGeometrySquare[2]});
    Shoot(author, {kEditorGeometrySquare[3]});
    Expect(author, ".boundend", kPointsStoredText, {"4"});
    EXPECT_EQ(editor_->Draft().boundary.size(), 4U);
    // The third corner is checked by position, to show that the points are stored in the order
    // they were shot.
    EXPECT_EQ(editor_->Draft().boundary[2], (ScenePoint{200.0F, 200.0F, 10.0F}));
    EXPECT_EQ(editor_->Status().geometry, kNoGeometryCapture);
    EXPECT_EQ(Points(), 0U);
    // Storing takes one snapshot for the whole boundary, not one for each point.
    EXPECT_EQ(Undos(), 1U);
    // The stored boundary stays drawn, closed.
    const training::TrainingBoundaryEntry* drawn = Drawn(DevSceneEditorModule::kBoundaryOwner);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->points.size(), 4U);
    // Four points with four beams: three between neighbours and one from the last back to the
    // first.
    EXPECT_EQ(drawn->beams.size(), 4U);

    // The undo snapshot brings back the draft without a boundary, and its preview goes.
    Expect(author, ".undo", kUndoText);
    EXPECT_TRUE(editor_->Draft().boundary.empty());
    EXPECT_EQ(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
}

TEST_F(DevSceneEditorGeometryTest, UndoOfAStoredGuideLineBringsBackThePreviousOne) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    ASSERT_TRUE(Say(author, ".linestart"));
    Shoot(author, {{0.0F, 0.0F, 0.0F}});
    Shoot(author, {{100.0F, 0.0F, 0.0F}});
    Expect(author, ".lineend", kPointsStoredText, {"2"});
    // A copy, not a reference, because the draft's line is replaced further down and then compared
    // with this one.
    const std::vector<ScenePoint> first = editor_->Draft().guideLine;

    ASSERT_TRUE(Say(author, ".linestart"));
    // Starting again leaves the stored line until the end word.
    EXPECT_EQ(editor_->Draft().guideLine, first);
    // Five points at y = 0, 50, 100, 150 and 200, so the second line differs from the first in
    // length as well as in place.
    for (int i = 0; i < 5; ++i) {
        Shoot(author, {{0.0F, 50.0F * static_cast<float>(i), 0.0F}});
    }
    Expect(author, ".lineend", kPointsStoredText, {"5"});
    EXPECT_EQ(editor_->Draft().guideLine.size(), 5U);
    // One snapshot for each .lineend; starting a capture adds none.
    EXPECT_EQ(Undos(), 2U);
    Expect(author, ".undo", kUndoText);
    EXPECT_EQ(editor_->Draft().guideLine, first);
    const training::TrainingBoundaryEntry* drawn = Drawn(DevSceneEditorModule::kGuideLineOwner);
    ASSERT_NE(drawn, nullptr);
    // The undo has to redraw as well: two points means the first line is shown again, not the
    // five-point one.
    EXPECT_EQ(drawn->points.size(), 2U);
}

TEST_F(DevSceneEditorGeometryTest, UndoWhileCapturingRemovesPointsNotDraftEdits) {
    const players::PlayerRef author = Author();
    StartEditing(author, "prefire");
    // Puts one real edit on the undo stack. It is the bait: the .undo words below must not reach
    // it while a capture runs.
    ASSERT_TRUE(Say(author, ".mark player"));
    ASSERT_EQ(Undos(), 1U);
    ASSERT_TRUE(Say(author, ".linestart"));
    Shoot(author, {{0.0F, 0.0F, 0.0F}});
    Shoot(author, {{100.0F, 0.0F, 0.0F}});
    Shoot(author, {{100.0F, 100.0F, 0.0F}});
    ASSERT_NE(Drawn(DevSceneEditorModule::kGuideLineOwner), nullptr);

    Expect(author, ".undo", kPointRemovedText);
    EXPECT_EQ(Points(), 2U);
    // Fetched again, since removing a point redraws the preview.
    EXPECT_EQ(Drawn(DevSceneEditorModule::kGuideLineOwner)->points.size(), 2U);
    // .lineback and .undo do the same thing during a capture, so the two are mixed on purpose.
    Expect(author, ".lineback", kPointRemovedText);
    EXPECT_EQ(Points(), 1U);
    // One point draws nothing.
    EXPECT_EQ(Drawn(DevSceneEditorModule::kGuideLineOwner), nullptr);
    Expect(author, ".undo", kPointRemovedText);
    // With no points left, .undo still does not fall through to the draft: it says so, and the
    // player mark below is kept.
    Expect(author, ".undo", kNoPointToRemoveText);
    EXPECT_EQ(Points(), 0U);
    EXPECT_EQ(Undos(), 1U);
    EXPECT_FALSE(editor_->Draft().playerSpawn.empty());
    // Removing the last point does not end the capture; the author can go on shooting.
    EXPECT_EQ(editor_->Status().geometry, kGuideLineCapture);
}

TEST_F(DevSceneEditorGeometryTest, ClearTakesASnapshotOnlyOfAStoredBoundaryAndEndsTheCapture) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    ASSERT_TRUE(Say(author, ".boundstart"));
    ShootSquare(author, 2);
    // Nothing stored: no snapshot, the capture ends all the same.
    Expect(author, ".boundclear", kPointsClearedText);
    // Undo would bring back the draft, and the draft never held these two points, so there is
    // nothing to save.
    EXPECT_EQ(Undos(), 0U);
    EXPECT_EQ(editor_->Status().geometry, kNoGeometryCapture);
    EXPECT_EQ(Points(), 0U);
    EXPECT_EQ(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
    // Silence shows that the capture is really over: a running one would answer with a point
    // count.
    EXPECT_TRUE(Shoot(author, {kEditorGeometrySquare[2]}).empty());

    ASSERT_TRUE(Say(author, ".boundstart"));
    ShootSquare(author, 3);
    Expect(author, ".boundend", kPointsStoredText, {"3"});
    ASSERT_EQ(Undos(), 1U);
    ASSERT_NE(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
    Expect(author, ".boundclear", kPointsClearedText);
    // This time a stored boundary is removed, so the snapshot of .boundend is joined by a second
    // one, taken for the clear.
    EXPECT_EQ(Undos(), 2U);
    EXPECT_TRUE(editor_->Draft().boundary.empty());
    EXPECT_EQ(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
    Expect(author, ".undo", kUndoText);
    EXPECT_EQ(editor_->Draft().boundary.size(), 3U);
    // The undo brings back the preview together with the three points; checking the draft alone
    // would miss a boundary that is stored but no longer drawn.
    EXPECT_NE(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
}

// ---- The preview --------------------------------------------------------------------------------

TEST_F(DevSceneEditorGeometryTest, TheCaptureDrawsAnOpenLineThenAClosedPolygon) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    ASSERT_TRUE(Say(author, ".boundstart"));
    Shoot(author, {kEditorGeometrySquare[0]});
    // One point has nothing to connect to, so no entry exists yet.
    EXPECT_EQ(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
    Shoot(author, {kEditorGeometrySquare[1]});
    const training::TrainingBoundaryEntry* open = Drawn(DevSceneEditorModule::kBoundaryOwner);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->kind, training::TrainingBoundaryKind::kPreview);
    // Two points give a single beam. Closing would draw the same stretch twice, so the line stays
    // open.
    EXPECT_EQ(open->beams.size(), 1U);
    Shoot(author, {kEditorGeometrySquare[2]});
    const training::TrainingBoundaryEntry* closed = Drawn(DevSceneEditorModule::kBoundaryOwner);
    ASSERT_NE(closed, nullptr);
    // From the third point on the outline is closed: two beams between neighbours and one back to
    // the start.
    EXPECT_EQ(closed->beams.size(), 3U);
    EXPECT_EQ(closed->points.back().x, 200.0F);
    EXPECT_EQ(closed->points.back().y, 200.0F);
    // The two families draw under separate owners, so a boundary capture must leave the guide
    // line's entry alone.
    EXPECT_EQ(Drawn(DevSceneEditorModule::kGuideLineOwner), nullptr);
    EXPECT_EQ(GeometryWords(), " geometry=boundary points=3");

    // The owner leaving takes the preview and the capture with him.
    editor_->OnClientDisconnected(players::IdentityOf(author), 0);
    EXPECT_EQ(Drawn(DevSceneEditorModule::kBoundaryOwner), nullptr);
    EXPECT_EQ(editor_->Status().geometry, kNoGeometryCapture);
}

}  // namespace
}  // namespace vorelix::dev
