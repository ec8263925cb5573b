// The boundary and guide-line captures on the simulated server, driven by chat and by the
// game's weapon_fire and bullet_impact events: one point per shot (several impacts a shot, the
// 45 ms thinning without shots), the point limits, the guide line's points 8 units up and its
// output, the boundary's JSON, the validation refusals, the nudges, the try that puts the player
// inside a concave polygon, the two "not active" sentences kept apart, and the captures ending
// one another, the command wall edit, and at the stop and the player's death.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/lineup/command_walls.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/services/training_boundary_service.h"
#include "training/session/training_module.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

using CapturePoint = std::array<float, 3>;

// The answer to .lineend when no guide line capture runs; .lineback has its own sentence below.
// Both start with a space because RepliesSince removes only the colour bytes.
constexpr std::string_view kCaptureLineNotActive =
    " [Nades] Prefire guide line capture is not active.";
constexpr std::string_view kCapturePointNotActive =
    " [Nades] Prefire guide point capture is not active.";
constexpr std::string_view kCaptureBoundaryNotActive = " [Nades] Boundary capture is not active.";

// Adds a prepared boundary service to the data flow fixture, so boundary outlines and try limits
// can be read back from the service itself. Tests act through Say for chat and Shoot for game
// events, then compare the replies, the capture state, the service's entries and the guide beams.
class NadesBoundaryCaptureTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so control comes back
        // here. Without this return the code below would dereference entitySystem_ although the
        // base setup had failed.
        if (HasFatalFailure()) {
            return;
        }
        others_.boundary.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                 players_, engineService_, lifecycle_, *entitySystem_,
                                 collisionRules_, teleport_, os::CurrentThreadId(),
                                 others_.diagnostics);
    }

    void TearDown() override {
        // The module goes first because its bindings hold a pointer to the boundary service. The
        // service is reset next, while the base fixture's objects it was prepared with still
        // exist.
        module_.reset();
        others_.boundary.Reset();
        NadesDataFlowSimTest::TearDown();
    }

    // The trainee on CT at (0, 0, 100) looking at yaw 30, bound by the start.
    void StartTrainee() {
        trainee_ = JoinSpawned("Trainee", false, 3);
        // A yaw other than zero, so the try test can tell kept eye angles from reset ones.
        const std::array<float, 3> angles = {0.0F, 30.0F, 0.0F};
        std::string error;
        ASSERT_TRUE(
            engine_->Server().SetPosition(trainee_.slot, {0.0F, 0.0F, 100.0F}, &angles, error))
            << error;
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
    }

    // Says `text` as `player`: whether it was consumed and his replies without colour bytes.
    std::pair<bool, Lines> Say(const players::PlayerRef& player, std::string_view text) {
        // Taken before the dispatch, so the replies returned are only those that this text caused.
        const std::size_t mark = ChatMark();
        const bool consumed =
            commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text});
        return {consumed, RepliesSince(player, mark)};
    }
    Lines RepliesSince(const players::PlayerRef& player, std::size_t mark) const {
        Lines plain;
        for (std::string reply : ChatTo(player, mark)) {
            // The cast keeps UTF-8 bytes of 0x80 and above from counting as negative and being
            // erased. A space is 0x20 and stays, which is why the expected sentences begin with
            // one.
            std::erase_if(reply, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
            plain.push_back(std::move(reply));
        }
        return plain;
    }

    // The event names the shooter by slot number, written as text. Firing alone saves no point; it
    // only opens a new shot for the impacts that follow.
    void FireShot(const players::PlayerRef& player) {
        ASSERT_TRUE(engine_->GameEvents().Fire(
            "weapon_fire", {{"userid", std::to_string(player.slot)}, {"weapon", "weapon_ak47"}}));
    }
    // The coordinates travel as text, so a NaN reaches the capture through the event like any
    // other value. The boundary test relies on this.
    void Impact(const players::PlayerRef& player, CapturePoint at) {
        ASSERT_TRUE(
            engine_->GameEvents().Fire("bullet_impact", {{"userid", std::to_string(player.slot)},
                                                         {"x", std::to_string(at[0])},
                                                         {"y", std::to_string(at[1])},
                                                         {"z", std::to_string(at[2])}}));
    }
    // One shot with an impact at each of `impacts`: the replies it gave.
    Lines Shoot(const players::PlayerRef& player, std::vector<CapturePoint> impacts) {
        // No game time passes between the shot and its impacts, nor between two calls of Shoot.
        // Points saved by successive calls therefore come from the new shot, not from elapsed
        // time.
        const std::size_t mark = ChatMark();
        FireShot(player);
        for (const CapturePoint& at : impacts) {
            Impact(player, at);
        }
        return RepliesSince(player, mark);
    }

    BoundaryCapture& Captures() { return Access::BoundaryCapture(*module_); }
    training::TrainingBoundaryService& Boundaries() { return others_.boundary; }
    // The kind of the entry owned by the boundary capture, or nothing when it has none. Entries of
    // other owners are passed over, so an empty result means that neither a preview nor a try
    // limit of this capture stands.
    std::optional<training::TrainingBoundaryKind> BoundaryKind() {
        for (const training::TrainingBoundaryEntry& entry : Boundaries().Entries()) {
            if (entry.owner == BoundaryCapture::kBoundaryOwner) {
                return entry.kind;
            }
        }
        return std::nullopt;
    }

    // The console lines from `first` to `last` (both included) after `from`, without line feeds.
    Lines ConsoleBlock(std::string_view first, std::string_view last, std::size_t from) const {
        Lines block;
        bool inside = false;
        for (std::size_t i = from; i < log_.lines().size(); ++i) {
            std::string line = log_.lines()[i];
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            // Stays true once the first line was seen. If that line never appears the block is
            // empty; if the last line is missing the block runs to the end of the log, and either
            // way the comparison in the test fails.
            inside = inside || line == first;
            if (inside) {
                block.push_back(line);
                if (line == last) {
                    break;
                }
            }
        }
        return block;
    }

    players::PlayerRef trainee_;
};

TEST_F(NadesBoundaryCaptureTest, GuideLineFromShotsPrintsItsPointsEightUnitsUp) {
    StartTrainee();
    EXPECT_EQ(Say(trainee_, ".linestart"),
              std::make_pair(true, Lines{" [Nades] Prefire guide line capture started. Shoot "
                                         "route points in order; every shot after the first "
                                         "connects a beam. Type .lineend to output the data."}));
    // The point is stored 8 units above the impact: z 30 here is printed as 38.000 by .lineend
    // below.
    EXPECT_EQ(Shoot(trainee_, {{10, 20, 30}}), Lines{" [Nades] Prefire guide point 1 saved."});
    // Three pellets of one shot give one point and one segment.
    EXPECT_EQ(Shoot(trainee_, {{110, 20, 30}, {111, 21, 31}, {112, 22, 32}}),
              Lines{" [Nades] Prefire guide point 2 saved and connected."});
    // Two points make one beam: each point after the first adds one segment. Three beams here
    // would mean that every pellet had been counted.
    EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), 1U);

    // Marked before .lineend so that the block is searched only in what this command prints. The
    // chat and the console get the same point lines, and only the console has begin and end
    // markers.
    const std::size_t mark = log_.lines().size();
    EXPECT_EQ(Say(trainee_, ".lineend"),
              std::make_pair(true, Lines{" [Nades] Prefire guide line points:",
                                         "10.000 20.000 38.000", "110.000 20.000 38.000",
                                         " [Nades] Paste these guide point lines into the "
                                         "Prefire route data."}));
    EXPECT_EQ(ConsoleBlock("[VORELIX] Nades Prefire guide line begin",
                           "[VORELIX] Nades Prefire guide line end", mark),
              (Lines{"[VORELIX] Nades Prefire guide line begin", "10.000 20.000 38.000",
                     "110.000 20.000 38.000", "[VORELIX] Nades Prefire guide line end"}));
    // Ended; the preview stays until the next start.
    EXPECT_FALSE(Captures().GuideLine().active);
    EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), 1U);
    EXPECT_EQ(Say(trainee_, ".lineend").second, Lines{std::string(kCaptureLineNotActive)});
}

// Each step: a shot (or impacts without one) after some milliseconds, and the points after it.
TEST_F(NadesBoundaryCaptureTest, OnePointPerShotAndImpactsWithoutShotsThinnedTo45Ms) {
    StartTrainee();
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    Say(trainee_, ".linestart");
    // The rows build on one another: afterMs is the time added before the step, and points is the
    // total after it. With no shot, impacts at 0, 10 and 45 ms leave one point, and the one at 46
    // ms adds the second, so the gap must exceed 45 ms. After a shot only its first impact counts:
    // a pellet 100 ms later adds nothing, while a new shot 10 ms or 1 ms later does add a point.
    const struct {
        const char* name;
        std::int64_t afterMs;
        const players::PlayerRef* shooter;
        bool fires;
        int impacts;
        std::size_t points;
    } steps[] = {
        {"impact without a shot", 0, &trainee_, false, 1, 1},
        {"10 ms later", 10, &trainee_, false, 1, 1},
        {"45 ms after the point", 35, &trainee_, false, 1, 1},
        {"46 ms after the point", 1, &trainee_, false, 1, 2},
        {"another player's shot", 100, &other, true, 2, 2},
        {"a shot of four pellets", 0, &trainee_, true, 4, 3},
        {"the next shot 10 ms later", 10, &trainee_, true, 1, 4},
        {"a late pellet of that shot", 100, &trainee_, false, 1, 4},
        {"a shot that hit nothing", 5, &trainee_, true, 0, 4},
        {"the next one 1 ms later", 1, &trainee_, true, 1, 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // A row with 0 runs at the same instant as the row before it.
        if (step.afterMs != 0) {
            ASSERT_TRUE(clock_.Advance(step.afterMs * kMs));
        }
        if (step.fires) {
            FireShot(*step.shooter);
        }
        for (int i = 0; i < step.impacts; ++i) {
            // The x value differs for each impact, so pellets of one shot are separate positions
            // and are not dropped merely for being equal.
            Impact(*step.shooter, {static_cast<float>(i), 2.0F, 3.0F});
        }
        EXPECT_EQ(Captures().GuideLine().points.size(), step.points);
    }
    // Four rows fire as the trainee: the four pellets, the next shot, the miss and the one after
    // it. The miss counts although it gave no point, and the other player's shot does not count.
    EXPECT_EQ(Captures().GuideLine().shotCount, 4U);
}

// Fills each capture to its limit and shoots once more. The extra shot must be answered with the
// refusal and leave the stored points alone. For the guide line, 129 points correspond to 128
// segments.
TEST_F(NadesBoundaryCaptureTest, PointLimitsAre16And129) {
    StartTrainee();
    const struct {
        const char* start;
        std::size_t limit;
        std::string refusal;
        bool boundary;
    } cases[] = {
        {".boundstart", 16,
         " [Nades] Boundary capture reached the point limit. Type .boundend or .boundclear.", true},
        {".linestart", 129,
         " [Nades] Prefire guide line capture reached the point limit. Type .lineend or restart "
         "with .linestart.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // The second case needs no closing command before it: .linestart ends the boundary capture
        // left from the first.
        Say(trainee_, c.start);
        for (std::size_t i = 0; i < c.limit; ++i) {
            // A zigzag: (0, 0), (40, 40), (80, 0) and so on. No two points coincide, so only the
            // limit can refuse one.
            Shoot(trainee_, {{static_cast<float>(i * 40), static_cast<float>((i % 2) * 40), 0}});
        }
        const NadesPointCapture& capture =
            c.boundary ? Captures().Boundary() : Captures().GuideLine();
        // Fatal, because the refusal below means something only when the capture is exactly full.
        ASSERT_EQ(capture.points.size(), c.limit);
        EXPECT_EQ(Shoot(trainee_, {{1, 2, 3}}), Lines{c.refusal});
        EXPECT_EQ(capture.points.size(), c.limit);
    }
}

TEST_F(NadesBoundaryCaptureTest, BoundaryPreviewValidationAndJson) {
    StartTrainee();
    EXPECT_EQ(Say(trainee_, ".boundstart").second,
              (Lines{" [Nades] Boundary capture started. Shoot vertices in order, then type "
                     ".boundend.",
                     " [Nades] Use .boundclear to clear the preview.",
                     " [Nades] Use .boundback to remove the latest point.",
                     " [Nades] After shooting a point, type x+2, x-2, y+2, or z-1 to nudge the "
                     "latest point; add an index like x-2 1 to nudge point 1."}));
    EXPECT_EQ(Shoot(trainee_, {{0, 0, 10}}), Lines{" [Nades] Boundary point 1 captured."});
    // One point has nothing to draw to, so the service has no entry yet.
    EXPECT_FALSE(BoundaryKind().has_value());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The refused impact is not stored either: the next valid shot becomes the second point, at
    // index 1.
    EXPECT_EQ(Shoot(trainee_, {{nan, 0, 0}}),
              Lines{" [Nades] Ignored invalid boundary impact point."});
    // Stored exactly at the impact; two points preview an open line.
    Shoot(trainee_, {{100, 100, 10}});
    // Unlike guide points, boundary vertices are not lifted: z stays 10.
    EXPECT_EQ(Captures().Boundary().points[1], (CapturePoint{100, 100, 10}));
    EXPECT_EQ(BoundaryKind(), training::TrainingBoundaryKind::kPreview);
    // Two points are enough for a preview line but not for a polygon, which needs three.
    EXPECT_EQ(Say(trainee_, ".boundend").second,
              Lines{" [Nades] Boundary capture needs at least 3 points before .boundend."});
    // (0,0), (100,100), (100,0), (0,50) crosses itself: refused, the points kept.
    Shoot(trainee_, {{100, 0, 10}});
    Shoot(trainee_, {{0, 50, 10}});
    // The edge from (0, 0) to (100, 100) meets the edge from (100, 0) to (0, 50) at about (33.3,
    // 33.3), so the outline is no simple polygon.
    EXPECT_EQ(Say(trainee_, ".boundend").second,
              Lines{" [Nades] Training boundary polygon edges must not cross."});
    // A refused .boundend must not cost the player the work done: the capture stays active with
    // all four points, so .boundback can remove the bad one.
    EXPECT_TRUE(Captures().Boundary().active);
    EXPECT_EQ(Captures().Boundary().points.size(), 4U);

    // Back to three points, then the JSON: commas after the first two point lines only.
    EXPECT_EQ(Say(trainee_, ".boundback").second,
              Lines{" [Nades] Boundary point 4 removed. 3 point(s) remain."});
    const std::size_t mark = log_.lines().size();
    EXPECT_EQ(Say(trainee_, ".boundend").second,
              (Lines{" [Nades] Boundary JSON:", "\"boundary\": {", "  \"type\": \"polygon\",",
                     "  \"points\": [", R"(    { "x": 0.000, "y": 0.000, "z": 10.000 },)",
                     R"(    { "x": 100.000, "y": 100.000, "z": 10.000 },)",
                     R"(    { "x": 100.000, "y": 0.000, "z": 10.000 })", "  ]", "}"}));
    // The console block repeats the chat's JSON lines between two markers, without the chat's
    // heading.
    EXPECT_EQ(
        ConsoleBlock("[VORELIX] Nades boundary JSON begin", "[VORELIX] Nades boundary JSON end",
                     mark),
        (Lines{"[VORELIX] Nades boundary JSON begin", "\"boundary\": {", "  \"type\": \"polygon\",",
               "  \"points\": [", R"(    { "x": 0.000, "y": 0.000, "z": 10.000 },)",
               R"(    { "x": 100.000, "y": 100.000, "z": 10.000 },)",
               R"(    { "x": 100.000, "y": 0.000, "z": 10.000 })", "  ]", "}",
               "[VORELIX] Nades boundary JSON end"}));
    // Ended with its outline left standing; .boundclear removes it.
    EXPECT_FALSE(Captures().Boundary().active);
    EXPECT_EQ(BoundaryKind(), training::TrainingBoundaryKind::kPreview);
    // The outline still stands, but the capture has ended, so its points can no longer be removed
    // one by one. Only .boundclear acts on what is left.
    EXPECT_EQ(Say(trainee_, ".boundback").second, Lines{std::string(kCaptureBoundaryNotActive)});
    EXPECT_EQ(Say(trainee_, ".boundclear").second,
              Lines{" [Nades] Boundary capture preview and try limit cleared."});
    EXPECT_FALSE(BoundaryKind().has_value());
}

TEST_F(NadesBoundaryCaptureTest, BoundbackToOnePointRemovesThePreviews) {
    StartTrainee();
    // Both captures go through the same steps. Three points go down to two, which keeps a preview;
    // then to one, which removes it; then to none, after which a further step back is refused.
    // Boundary previews are read from the service, guide previews from the beam count.
    for (const bool boundary : {true, false}) {
        SCOPED_TRACE(boundary ? "boundary" : "guide line");
        Say(trainee_, boundary ? ".boundstart" : ".linestart");
        Shoot(trainee_, {{0, 0, 0}});
        Shoot(trainee_, {{50, 0, 0}});
        Shoot(trainee_, {{50, 50, 0}});
        EXPECT_EQ(Say(trainee_, boundary ? ".boundback" : ".lineback").second,
                  Lines{boundary ? " [Nades] Boundary point 3 removed. 2 point(s) remain."
                                 : " [Nades] Prefire guide point 3 removed. 2 point(s) remain."});
        // With two points left only the running capture has a preview. In the guide line pass the
        // boundary entry must be absent, and in the boundary pass there must be no beams.
        EXPECT_EQ(BoundaryKind().has_value(), boundary);
        EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), boundary ? 0U : 1U);
        Say(trainee_, boundary ? ".boundback" : ".lineback");
        EXPECT_FALSE(BoundaryKind().has_value());
        EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), 0U);
        // Removes the last point. The capture itself stays active, so the next try answers that
        // there are no points, not that the capture is not active.
        Say(trainee_, boundary ? ".boundback" : ".lineback");
        EXPECT_EQ(Say(trainee_, boundary ? ".boundback" : ".lineback").second,
                  Lines{boundary ? " [Nades] Boundary capture has no points to remove."
                                 : " [Nades] Prefire guide point capture has no points to "
                                   "remove."});
    }
}

TEST_F(NadesBoundaryCaptureTest, NudgesWithTheirReplies) {
    StartTrainee();
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    Say(trainee_, ".boundstart");
    // The text is consumed even though there is no point to move: while a capture runs, a nudge
    // from the trainee is handled as a command and not as ordinary chat.
    EXPECT_EQ(Say(trainee_, "x+2"),
              std::make_pair(true, Lines{" [Nades] Shoot one boundary point before nudging the "
                                         "latest point."}));
    Shoot(trainee_, {{0, 0, 0}});
    // Far out on purpose: the x+20 step below would take this point to 10000010, which is refused
    // as too far.
    Shoot(trainee_, {{9999990, 0, 0}});
    Shoot(trainee_, {{0, 100, 0}});
    // Without an index the latest point moves, here point 3 from x 0 to x 2. An index counts from
    // 1, so 5 is outside 1-3. The axis letter may be upper case, and the reply writes it in lower
    // case. The same text from another player is neither consumed nor answered.
    const struct {
        const char* text;
        const players::PlayerRef* speaker;
        bool consumed;
        Lines replies;
    } steps[] = {
        {"x+2",
         &trainee_,
         true,
         {" [Nades] Boundary point 3 nudged x+2.000 -> (2.000, 100.000, 0.000)."}},
        {"Z-1 1",
         &trainee_,
         true,
         {" [Nades] Boundary point 1 nudged z-1.000 -> (0.000, 0.000, -1.000)."}},
        {"x+2 5", &trainee_, true, {" [Nades] Boundary point index must be 1-3."}},
        {"x+20 2", &trainee_, true, {" [Nades] Boundary nudge would move the point too far."}},
        {"x+2", &other, false, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(Say(*step.speaker, step.text), std::make_pair(step.consumed, step.replies));
    }
    // A refused nudge leaves the point where it was instead of moving it part of the way.
    EXPECT_EQ(Captures().Boundary().points[1], (CapturePoint{9999990, 0, 0}));
    // What the chat parser never passes on, asked directly.
    const std::size_t mark = ChatMark();
    // True means handled, not moved: a zero delta and an unknown axis each send their own refusal
    // and still return true.
    EXPECT_TRUE(Captures().NudgeBoundaryPoint(trainee_, 'x', 0.0F, std::nullopt));
    EXPECT_TRUE(Captures().NudgeBoundaryPoint(trainee_, 'w', 1.0F, std::nullopt));
    // False without any reply, because the boundary capture is the one running. The list below
    // therefore holds two sentences only.
    EXPECT_FALSE(Captures().NudgeGuidePoint(trainee_, 'x', 1.0F, std::nullopt));
    EXPECT_EQ(RepliesSince(trainee_, mark),
              (Lines{" [Nades] Boundary nudge delta is invalid.",
                     " [Nades] Boundary nudge axis must be x, y, or z."}));

    // The guide line's own sentences, its preview rebuilt on the moved point.
    Say(trainee_, ".linestart");
    EXPECT_FALSE(Captures().Boundary().active);
    Shoot(trainee_, {{0, 0, 0}});
    Shoot(trainee_, {{10, 0, 0}});
    // The moved point shows z 8.000 because both impacts were at z 0 and guide points are stored 8
    // units higher. The y value goes from 0 to -2.500.
    EXPECT_EQ(Say(trainee_, "y-2.5 1").second,
              Lines{" [Nades] Prefire guide point 1 nudged y-2.500 -> (0.000, -2.500, 8.000)."});
    EXPECT_EQ(Say(trainee_, "z+1 3").second,
              Lines{" [Nades] Prefire guide point index must be 1-2."});
    // Still one beam for two points: the preview was replaced after the nudge, not drawn a second
    // time beside the old one.
    EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), 1U);
}

// The mend: the vertex mean (150, 175) of this U lies in its notch, outside; the try puts the
// player in the ear at the corner (300, 300) instead, eyes as they were and standing still.
TEST_F(NadesBoundaryCaptureTest, TheTryPutsThePlayerInsideAConcavePolygon) {
    StartTrainee();
    Say(trainee_, ".boundstart");
    // The corners in drawing order. The notch between x 100 and x 200 above y 100 is outside the
    // polygon, and the vertex mean falls into it: 1200 / 8 = 150 and 1400 / 8 = 175.
    const CapturePoint u[] = {{0, 0, 0},     {300, 0, 0},   {300, 300, 0}, {200, 300, 0},
                              {200, 100, 0}, {100, 100, 0}, {100, 300, 0}, {0, 300, 0}};
    for (const CapturePoint& corner : u) {
        Shoot(trainee_, {corner});
    }
    // The command gives several replies. Only the last one, which confirms the try, is compared
    // below.
    const Lines replies = Say(trainee_, ".boundend try").second;
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(),
              " [Nades] Boundary try is active. Type .boundclear to clear the movement limit.");
    EXPECT_TRUE(Captures().BoundaryTryActive());
    // The try ends the capture, so later shots add no vertices, and the service's entry changes
    // from the preview to a polygon that limits movement.
    EXPECT_FALSE(Captures().Boundary().active);
    EXPECT_EQ(BoundaryKind(), training::TrainingBoundaryKind::kPolygon);

    std::string error;
    players::PlayerVector position{};
    ASSERT_TRUE(players_.GetPosition(trainee_, position, error)) << error;
    // The centre of the ear (300, 0), (300, 300), (200, 300): x is (300 + 300 + 200) / 3, about
    // 266.67, and y is (0 + 300 + 300) / 3 = 200. That lies in the right arm of the U.
    EXPECT_NEAR(position[0], 800.0F / 3.0F, 1e-3);
    EXPECT_NEAR(position[1], 200.0F, 1e-3);
    players::PlayerVector angles{};
    ASSERT_TRUE(players_.GetEyeAngles(trainee_, angles, error)) << error;
    // The yaw given by StartTrainee: the move changes the position and must not turn the player.
    EXPECT_EQ(angles[1], 30.0F);
    players::PlayerVector velocity{};
    ASSERT_TRUE(players_.GetVelocity(trainee_, velocity, error)) << error;
    EXPECT_EQ(velocity, (players::PlayerVector{}));

    // One command takes away both the try state and the service's entry.
    Say(trainee_, ".boundclear");
    EXPECT_FALSE(Captures().BoundaryTryActive());
    EXPECT_FALSE(BoundaryKind().has_value());
}

// The mend: ".lineend" and ".lineback" without a capture say different things, and each key
// translates on its own.
TEST_F(NadesBoundaryCaptureTest, LineAndPointNotActiveSentencesStayApart) {
    std::string error;
    // Two different texts under two keys. If both commands used one key, one of the German replies
    // below would be wrong. The stored texts have no leading space; the expected replies do, as in
    // English.
    ASSERT_TRUE(others_.localizer.StoreBundle(
        "de",
        R"({"nades.lineCapture.notActive": "[Nades] Keine Linienaufnahme.",
            "nades.lineCapture.pointNotActive": "[Nades] Keine Punktaufnahme."})",
        error))
        << error;
    StartTrainee();
    EXPECT_EQ(Say(trainee_, ".lineend").second, Lines{std::string(kCaptureLineNotActive)});
    EXPECT_EQ(Say(trainee_, ".lineback").second, Lines{std::string(kCapturePointNotActive)});
    // The session is started again with the locale changed. The same two commands must now answer
    // from the new bundle, which shows that the sentences are looked up by the session's locale.
    training::StartTrainingPayload payload = Payload();
    payload.locale = "de";
    ASSERT_TRUE(module_->Start(payload, true, 9, error)) << error;
    Frame();
    EXPECT_EQ(Say(trainee_, ".lineend").second, Lines{" [Nades] Keine Linienaufnahme."});
    EXPECT_EQ(Say(trainee_, ".lineback").second, Lines{" [Nades] Keine Punktaufnahme."});
}

// One capture or wall edit at a time: each start ends the others, and the stop and the
// player's death end both captures.
TEST_F(NadesBoundaryCaptureTest, CapturesAndTheWallEditEndOneAnother) {
    // One wall position, which .wall_mark 1 below opens for editing. The content is put in place
    // before the session starts.
    OpenWallContent(R"({"maps": [{"map": "de_dust2", "getpos": ["setpos 1 2 64;setang 0 0 0"]}]})");
    StartTrainee();
    CommandWalls& walls = Access::CommandWalls(*module_);

    Say(trainee_, ".wall_mark 1");
    // Fatal: if the edit never began, finding it inactive after .boundstart would prove nothing.
    ASSERT_TRUE(walls.EditState().active);
    Say(trainee_, ".boundstart");
    EXPECT_FALSE(walls.EditState().active);
    // Two points, so that there is a standing preview for .linestart to remove and not just an
    // active flag to clear.
    Shoot(trainee_, {{0, 0, 0}});
    Shoot(trainee_, {{50, 0, 0}});
    ASSERT_TRUE(BoundaryKind().has_value());

    Say(trainee_, ".linestart");
    EXPECT_FALSE(Captures().Boundary().active);
    EXPECT_FALSE(BoundaryKind().has_value());
    Shoot(trainee_, {{0, 0, 0}});
    Shoot(trainee_, {{50, 0, 0}});
    ASSERT_EQ(module_->SceneEntities().GuideBeamCount(), 1U);

    // The other direction: starting a boundary ends the guide line and removes its beams. This
    // differs from .lineend, which leaves them standing.
    Say(trainee_, ".boundstart");
    EXPECT_FALSE(Captures().GuideLine().active);
    EXPECT_EQ(module_->SceneEntities().GuideBeamCount(), 0U);

    // The wall edit ends a capture just as a capture ends the wall edit, checked with a boundary
    // here and a guide line next.
    Say(trainee_, ".wall_mark 1");
    EXPECT_TRUE(walls.EditState().active);
    EXPECT_FALSE(Captures().Boundary().active);
    Say(trainee_, ".linestart");
    EXPECT_FALSE(walls.EditState().active);
    EXPECT_TRUE(Captures().GuideLine().active);

    // The player's death ends the captures; so does the stop, with the try limit.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    events::PlayerDeathEvent death;
    death.playerSlot = trainee_.slot;
    // The death event is handed to the module directly, with the trainee's slot, after the
    // simulated player was killed.
    module_->OnPlayerDeath(death);
    EXPECT_FALSE(Captures().GuideLine().active);
    // The player has to be alive again before the next part, where he captures a boundary and is
    // put inside it.
    ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;
    Say(trainee_, ".boundstart");
    // A square around the origin with its corners in order: four vertices and no crossing edges,
    // so .boundend try accepts it.
    for (const CapturePoint& corner : {CapturePoint{-50, -50, 0}, CapturePoint{50, -50, 0},
                                       CapturePoint{50, 50, 0}, CapturePoint{-50, 50, 0}}) {
        Shoot(trainee_, {corner});
    }
    Say(trainee_, ".boundend try");
    ASSERT_TRUE(Captures().BoundaryTryActive());
    // Gives the stop a running guide line to end in addition to what the try left.
    Say(trainee_, ".linestart");
    // The stop must leave nothing behind: no active capture, no try state and no entry in the
    // boundary service, which outlives the session.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Captures().GuideLine().active);
    EXPECT_FALSE(Captures().BoundaryTryActive());
    EXPECT_FALSE(BoundaryKind().has_value());
}

TEST_F(NadesBoundaryCaptureTest, WithoutBoundaryServiceOnlyTheGuideLineWorks) {
    StartTrainee();
    // Taken away after the start, so the session runs normally and only the boundary service is
    // missing.
    Access::Context(*module_).bindings.boundary = nullptr;
    EXPECT_EQ(Say(trainee_, ".boundstart").second,
              Lines{" [Nades] Boundary capture is unavailable."});
    // The refusal comes before any state changes: no capture is left active that could never show
    // a preview.
    EXPECT_FALSE(Captures().Boundary().active);
    // The guide line draws with the module's own beams and does not use the boundary service, so
    // it starts and saves points as usual.
    Say(trainee_, ".linestart");
    EXPECT_TRUE(Captures().GuideLine().active);
    EXPECT_EQ(Shoot(trainee_, {{1, 2, 3}}), Lines{" [Nades] Prefire guide point 1 saved."});
}

}  // namespace
}  // namespace vorelix::nades::data_flow
