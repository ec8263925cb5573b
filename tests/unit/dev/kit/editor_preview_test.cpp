// The scene editor's preview rules: the agent models, the aim line, the Spray arrow, the labels
// of the marker keys, the Prefire crouch suffix, the replay start pose and the replay module.

#include "dev/kit/editor_preview.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace vorelix::dev {
namespace {

// The paths are compared as text with what the model functions return, so a path changed there has
// to be changed here as well.
constexpr std::string_view kEditorPreviewTestT = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kEditorPreviewTestCt = "agents/models/ctm_sas/ctm_sas.vmdl";

// The tolerance is absolute and applies to each axis alone. Exact equality would fail on the
// trigonometry: the cosine of 90 degrees in single precision is a tiny residue, not zero.
void ExpectEditorPreviewPoint(const ScenePoint& actual, const ScenePoint& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.z, expected.z, 1e-3);
}

// A draft model dresses the bots, and the player gets the opposite side. Without one the owner's
// team decides: the player keeps that side and the bots take the other. The rows use 2 for T and 3
// for CT.
TEST(EditorKitPreviewTest, ModelsFollowTheDraftModelElseTheOwnersTeam) {
    const struct {
        const char* what;
        std::optional<std::uint8_t> botModel;
        std::optional<std::uint8_t> ownerTeam;
        std::string_view bots;
        std::string_view player;
    } cases[] = {
        {"draft CT, owner CT", kBotModelCt, 3, kEditorPreviewTestCt, kEditorPreviewTestT},
        {"draft T, owner T", kBotModelT, 2, kEditorPreviewTestT, kEditorPreviewTestCt},
        {"draft model unknown", std::uint8_t{7}, 2, "", kEditorPreviewTestT},
        {"no draft model, owner T", std::nullopt, 2, kEditorPreviewTestCt, kEditorPreviewTestT},
        {"no draft model, owner CT", std::nullopt, 3, kEditorPreviewTestT, kEditorPreviewTestCt},
        {"no draft model, spectator", std::nullopt, 1, kEditorPreviewTestT, kEditorPreviewTestT},
        {"no draft model, team unread", std::nullopt, std::nullopt, kEditorPreviewTestT,
         kEditorPreviewTestCt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A draft model that is neither known value gives the bots an empty path. It does not fall
        // back to the owner's team.
        EXPECT_EQ(PreviewBotModelFor(c.botModel, c.ownerTeam), c.bots);
        // A spectator and an unread team are different cases: team 1 gives the player the T model,
        // while no team at all gives the CT model.
        EXPECT_EQ(PreviewPlayerModelFor(c.botModel, c.ownerTeam), c.player);
    }
}

// The end is the start plus 120 times the view direction, and a positive pitch looks down.
// Straight down from z 64 ends at 64 - 120 = -56 whatever the yaw. At pitch -30 the line rises by
// 120 * 0.5 = 60, from z 1 to 61.
TEST(EditorKitPreviewTest, TheAimLineRuns120UnitsFromTheAimPointOrTheEyes) {
    const ScenePoint eye{10.0F, 20.0F, 64.0F};
    const struct {
        const char* what;
        std::optional<ScenePoint> aim;
        float pitch;
        float yaw;
        ScenePoint start;
        ScenePoint end;
    } cases[] = {
        {"straight down from the eyes", std::nullopt, 90.0F, 33.0F, eye, {10.0F, 20.0F, -56.0F}},
        {"along +y from the aim point",
         ScenePoint{0, 0, 100},
         0.0F,
         90.0F,
         {0, 0, 100},
         {0, 120, 100}},
        {"up and back",
         ScenePoint{1, 1, 1},
         -30.0F,
         180.0F,
         {1, 1, 1},
         {1.0F - 120.0F * std::cos(0.5235988F), 1.0F, 61.0F}},
        {"an aim point out of bounds",
         ScenePoint{1e8F, 0, 0},
         0.0F,
         0.0F,
         eye,
         {130.0F, 20.0F, 64.0F}},
        {"a NaN aim point",
         ScenePoint{std::numeric_limits<float>::quiet_NaN(), 0, 0},
         0.0F,
         0.0F,
         eye,
         {130.0F, 20.0F, 64.0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An aim point that is out of bounds or NaN is treated like a missing one: the line starts
        // at the eyes and is still drawn. With yaw 0 it then runs from x 10 to x 130.
        const std::array<ScenePoint, 2> line = PreviewAimLine(c.aim, eye, c.pitch, c.yaw);
        ExpectEditorPreviewPoint(line[0], c.start);
        ExpectEditorPreviewPoint(line[1], c.end);
    }
}

// The rows fit a head of 35 percent of the distance, at most 24, and a half width of 40 percent of
// the head, at most 8. At 40 units that gives 14 and 5.6. At 100 units the plain results, 35 and
// 9.6, are both capped.
TEST(EditorKitPreviewTest, TheArrowHeadIsCappedAndShortPairsGetNone) {
    const struct {
        float distance;
        bool drawn;
        float head;
        float halfWidth;
    } cases[] = {
        {0.5F, false, 0, 0},
        {0.99F, false, 0, 0},
        {40.0F, true, 14.0F, 5.6F},
        {100.0F, true, 24.0F, 8.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // Along +x at any height: the head lies at the peek's height.
        const ScenePoint hide{5.0F, -3.0F, 0.0F};
        // The two ends differ in height by 40, so the barbs below show which height the head uses.
        const ScenePoint peek{5.0F + c.distance, -3.0F, 40.0F};
        const auto arrow = SprayRelationArrow(hide, peek);
        // This has to be an ASSERT: the lines below dereference the optional, which is undefined
        // when it is empty.
        ASSERT_EQ(arrow.has_value(), c.drawn);
        if (!c.drawn) {
            continue;
        }
        const float baseX = peek.x - c.head;
        // The five points form one continuous stroke: tail, tip, left barb, tip, right barb. The
        // tip comes twice so that the second barb starts from it and not from the end of the
        // first.
        ExpectEditorPreviewPoint((*arrow)[0], hide);
        ExpectEditorPreviewPoint((*arrow)[1], peek);
        ExpectEditorPreviewPoint((*arrow)[2], {baseX, -3.0F + c.halfWidth, 40.0F});
        ExpectEditorPreviewPoint((*arrow)[3], peek);
        ExpectEditorPreviewPoint((*arrow)[4], {baseX, -3.0F - c.halfWidth, 40.0F});
    }
    // Only the horizontal distance counts; a diagonal keeps the barbs square to the shaft.
    EXPECT_FALSE(SprayRelationArrow({0, 0, 0}, {0.3F, 0.3F, 500.0F}).has_value());
    // The distance is 50, so the head is 17.5 long and 7 to each side. Its base lies 32.5 along
    // the direction (0.6, 0.8), at (19.5, 26), and the sideways step is 7 * (-0.8, 0.6) = (-5.6,
    // 4.2).
    const auto diagonal = SprayRelationArrow({0, 0, 0}, {30.0F, 40.0F, 0.0F});
    ASSERT_TRUE(diagonal.has_value());
    ExpectEditorPreviewPoint((*diagonal)[2], {19.5F - 5.6F, 26.0F + 4.2F, 0.0F});
    ExpectEditorPreviewPoint((*diagonal)[4], {19.5F + 5.6F, 26.0F - 4.2F, 0.0F});
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // An infinite or NaN distance yields no arrow, although infinity is far above the minimum
    // length.
    EXPECT_FALSE(SprayRelationArrow({0, 0, 0}, {kInf, 0, 0}).has_value());
    EXPECT_FALSE(
        SprayRelationArrow({0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}).has_value());
}

// The return value tells whether the key is well formed, not whether something was found. A key
// for an unknown bot or path is valid with an empty label, while a Prefire index that does not
// parse is refused. That index counts from 0 and its label from 1, so the largest 64-bit number is
// refused too, as adding one would wrap to 0.
TEST(EditorKitPreviewTest, LabelsOfEveryKeyForm) {
    DraftState draft;
    draft.sprayBots.resize(2);
    draft.sprayBots[0].id = "bot1";
    // An id may itself contain a colon, so the part after the last colon has to be split off
    // first. Splitting "spray:bot:2:hide" at the first colon after "spray:" would look for a bot
    // named "bot".
    draft.sprayBots[1].id = "bot:2";
    draft.sniperPaths.resize(2);
    draft.sniperPaths[0].id = "path1";
    draft.sniperPaths[0].points = {"a", "b", "c"};
    draft.sniperPaths[0].endCaptured = true;
    draft.sniperPaths[1].id = "open";
    // The same three points as the first path, but the end is not captured. The last point is
    // therefore labelled MID here and END there.
    draft.sniperPaths[1].points = {"a", "b", "c"};
    const struct {
        std::string_view key;
        bool valid;
        std::string_view label;
    } cases[] = {
        {"player", true, "P"},
        {"prefire:0", true, "1"},
        {"prefire:41", true, "42"},
        {"prefire:x", false, ""},
        {"prefire:", false, ""},
        {"prefire:-1", false, ""},
        {"prefire:18446744073709551615", false, ""},
        {"spray:bot1:hide", true, "1"},
        {"spray:bot1:peek", true, ""},
        {"spray:bot1:replay", true, "1"},
        {"spray:bot:2:hide", true, "2"},
        {"spray:nobody:hide", true, ""},
        {"sniper:path1:0", true, "path1 START"},
        {"sniper:path1:1", true, "path1 MID"},
        {"sniper:path1:2", true, "path1 END"},
        {"sniper:path1:replay", true, "path1 START"},
        {"sniper:open:2", true, "open MID"},
        {"sniper:open:replay", true, "open START"},
        {"sniper:nowhere:0", true, ""},
        {"sniper:path1", true, ""},
        {"other:1", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The preset text shows that the label is overwritten in all cases, also when the key is
        // refused.
        std::string label = "stale";
        EXPECT_EQ(PreviewLabelText(c.key, draft, label), c.valid);
        EXPECT_EQ(label, c.label);
    }
}

// Only the last suffix is split off and read: "a;true;false" is the pose "a;true", standing. A
// target without a suffix counts as standing.
TEST(EditorKitPreviewTest, PrefireTargetsSplitIntoPoseAndCrouch) {
    const struct {
        std::string_view text;
        std::string_view pose;
        bool crouching;
    } cases[] = {
        {"setpos 1 2 64;setang 0 90 0;true", "setpos 1 2 64;setang 0 90 0", true},
        {"setpos 1 2 64;setang 0 90 0;false", "setpos 1 2 64;setang 0 90 0", false},
        {"setpos 1 2 64;setang 0 90 0", "setpos 1 2 64;setang 0 90 0", false},
        {"a;true;false", "a;true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PrefireTargetParts parts = SplitPrefireTarget(c.text);
        EXPECT_EQ(parts.pose, c.pose);
        EXPECT_EQ(parts.crouching, c.crouching);
    }
}

TEST(EditorKitPreviewTest, TheReplayStartPoseIsTheFirstFramesEyePoseWhenItFits) {
    training::BotReplayFrame frame;
    // The frame holds the position at the feet; the pose text adds the eye height of 64, so z 10
    // becomes 74.
    frame.position = {1.5F, -2.0F, 10.0F};
    frame.viewRotation = {-5.0F, 90.0F, 0.25F};
    EXPECT_EQ(ReplayStartPoseText(frame),
              "setpos 1.500000 -2.000000 74.000000;setang -5.000000 90.000000 0.250000");
    // Six values near the float range print far beyond 191 characters.
    constexpr float kMax = std::numeric_limits<float>::max();
    // The largest float has 39 digits, which makes 46 characters with the point and six decimals.
    // Five of them need 230 characters, so the function returns nothing instead of a cut pose that
    // would no longer parse.
    frame.position = {kMax, -kMax, 0.0F};
    frame.viewRotation = {kMax, kMax, kMax};
    EXPECT_FALSE(ReplayStartPoseText(frame).has_value());
}

// Only "nades" is taken from the document, in any letter case. Any other module, a non-string or a
// missing member gives the module of the scene type, so a "sniper" recording in a Spray scene
// yields "spray", the module it ought to have.
TEST(EditorKitPreviewTest, AGrenadeRecordingIsReadAsOneForAnySceneType) {
    const struct {
        std::string_view document;
        EditorSceneType type;
        std::string_view module;
    } cases[] = {
        {R"({"module":"NaDeS"})", EditorSceneType::kSpray, "nades"},
        {R"({"module":"nades"})", EditorSceneType::kSniper, "nades"},
        {R"({"module":"sniper"})", EditorSceneType::kSpray, "spray"},
        {R"({"module":3})", EditorSceneType::kSniper, "sniper"},
        {R"({})", EditorSceneType::kSpray, "spray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        json::JsonValue root;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(c.document, root, error)) << error;
        EXPECT_EQ(ExpectedReplayModule(root, c.type), c.module);
    }
}

}  // namespace
}  // namespace vorelix::dev
