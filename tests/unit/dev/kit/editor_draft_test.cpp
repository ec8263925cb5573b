// The scene editor's draft model: the scene type words, the Spray dataset rules, lookups and free
// ids, stable Prefire target numbers, and the change-detection fingerprint.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_draft.h"

namespace vorelix::dev {
namespace {

// Reading a type ignores case but needs the whole word, so "snipers" gives kNone, as does an empty
// or unknown word. Writing goes two ways: the type word used in commands and a module name that
// differs from it, for example "spray" and "SprayControl". The two must not be exchanged.
TEST(EditorKitDraftTest, SceneTypeWords) {
    EXPECT_EQ(ParseSceneType("prefire"), EditorSceneType::kPrefire);
    EXPECT_EQ(ParseSceneType("SPRAY"), EditorSceneType::kSpray);
    EXPECT_EQ(ParseSceneType("Sniper"), EditorSceneType::kSniper);
    EXPECT_EQ(ParseSceneType("snipers"), EditorSceneType::kNone);
    EXPECT_EQ(ParseSceneType(""), EditorSceneType::kNone);
    EXPECT_EQ(ParseSceneType("new"), EditorSceneType::kNone);
    EXPECT_EQ(SceneTypeName(EditorSceneType::kSpray), "spray");
    EXPECT_EQ(SceneTypeName(EditorSceneType::kPrefire), "prefire");
    EXPECT_EQ(SceneTypeName(EditorSceneType::kSniper), "sniper");
    EXPECT_TRUE(SceneTypeName(EditorSceneType::kNone).empty());
    EXPECT_EQ(SceneTypeModuleName(EditorSceneType::kPrefire), "PreAim");
    EXPECT_EQ(SceneTypeModuleName(EditorSceneType::kSpray), "SprayControl");
    EXPECT_EQ(SceneTypeModuleName(EditorSceneType::kSniper), "SniperTraining");
    EXPECT_TRUE(SceneTypeModuleName(EditorSceneType::kNone).empty());
    // A number outside the named values gives an empty name, so a bad stored value cannot index
    // past a table.
    EXPECT_TRUE(SceneTypeModuleName(static_cast<EditorSceneType>(9)).empty());
}

// Builds a Spray draft whose groups have both a hide and a peek position, so it counts as complete
// until a test clears something. The positions are mere words, which is enough because the rules
// tested with it look at whether a position is present.
DraftState EditorKitSprayDraft(std::uint8_t mode, std::size_t groups) {
    DraftState draft;
    draft.sceneType = EditorSceneType::kSpray;
    draft.sprayModeId = mode;
    for (std::size_t i = 0; i < groups; ++i) {
        // Ids count from 1, so two groups are "bot1" and "bot2". The members are filled by
        // position: reordering the strings in DraftSprayBot would still compile but would change
        // what each group holds.
        draft.sprayBots.push_back({"bot" + std::to_string(i + 1), "hide", "peek", "", "", false});
    }
    return draft;
}

// Several modes share a dataset: 0 and 1 are one, and 5 and the unknown numbers tested fall to
// "transfer". Mode 2 alone has static peek points. The group limit depends on the dataset as well,
// and "transfer" is the one without it.
TEST(EditorKitDraftTest, SprayDatasetsOfTheModeRows) {
    struct Case {
        std::uint8_t mode;
        std::string_view dataset;
        bool staticPeek;
        bool limited;
    };
    const Case cases[] = {
        {0, "novice_beginner", false, true}, {1, "novice_beginner", false, true},
        {2, "normal", true, true},           {3, "advanced", false, true},
        {4, "expert", false, true},          {5, "transfer", false, false},
        {6, "transfer", false, false},       {255, "transfer", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(SprayDatasetNameOfMode(c.mode), c.dataset);
        EXPECT_EQ(DraftSprayDatasetName(EditorKitSprayDraft(c.mode, 0)), c.dataset);
        EXPECT_EQ(IsDraftSprayStaticMode(EditorKitSprayDraft(c.mode, 0)), c.staticPeek);
        EXPECT_TRUE(SprayGroupLimitAllows(EditorKitSprayDraft(c.mode, 2)));
        // Two groups are allowed in every row, so three is the first count that the limit refuses.
        // The 40 groups below show that "transfer" has no slightly higher limit instead.
        EXPECT_EQ(SprayGroupLimitAllows(EditorKitSprayDraft(c.mode, 3)), !c.limited);
        EXPECT_EQ(SprayGroupLimitAllows(EditorKitSprayDraft(c.mode, 40)), !c.limited);
    }
    // Only a Spray draft has a dataset.
    DraftState prefire = EditorKitSprayDraft(2, 0);
    // The mode stays at 2, which is static in a Spray draft. The type must therefore be tested
    // before the mode, or a Prefire draft would be treated as static.
    prefire.sceneType = EditorSceneType::kPrefire;
    EXPECT_TRUE(DraftSprayDatasetName(prefire).empty());
    EXPECT_FALSE(IsDraftSprayStaticMode(prefire));
}

// A group is complete with a replay, or with a peek position plus, outside the static mode, a hide
// position. The steps build on one another: each changes a single field of the second group, so
// their order matters.
TEST(EditorKitDraftTest, SprayGroupsCompleteness) {
    // The refusal after the hide position is cleared relies on the default mode not being the
    // static one.
    DraftState draft = EditorKitSprayDraft(kDefaultDraftSprayModeId, 2);
    EXPECT_TRUE(SprayGroupsComplete(draft));
    draft.sprayBots[1].hidePosition.clear();
    EXPECT_FALSE(SprayGroupsComplete(draft));
    draft.sprayModeId = 2;  // "normal": static peek points, no hide pose needed
    EXPECT_TRUE(SprayGroupsComplete(draft));
    draft.sprayBots[1].peekPosition.clear();
    EXPECT_FALSE(SprayGroupsComplete(draft));
    draft.sprayBots[1].replay = "r1";  // a replay group needs no pose
    EXPECT_TRUE(SprayGroupsComplete(draft));
    // A draft without groups counts as complete, so this answer does not show that a group exists.
    EXPECT_TRUE(SprayGroupsComplete(DraftState{}));
}

// A free id takes the smallest number not in use, not one past the highest: with "path1" and
// "path3" present the answer is "path2". Ids are compared with their case, so "Path2" does not
// occupy that number. Order and repeats do not matter, as "bot2", "bot1", "bot1" still lead to
// "bot3".
TEST(EditorKitDraftTest, LookupsAndFreeIds) {
    DraftState draft;
    EXPECT_EQ(NextFreePathId(draft), "path1");
    EXPECT_EQ(NextFreeBotId(draft), "bot1");
    // Adding may move the vector's elements, so pointers from an earlier lookup must not be kept
    // across it.
    const auto addPath = [&draft](std::string id) {
        draft.sniperPaths.emplace_back().id = std::move(id);
    };
    const auto addBot = [&draft](std::string id, std::string weapon) {
        DraftSprayBot& bot = draft.sprayBots.emplace_back();
        bot.id = std::move(id);
        bot.weapon = std::move(weapon);
    };
    addPath("path1");
    addPath("path3");
    addPath("Path2");
    EXPECT_EQ(NextFreePathId(draft), "path2");
    addPath("path2");
    EXPECT_EQ(NextFreePathId(draft), "path4");
    addBot("bot2", "");
    addBot("bot1", "");
    addBot("bot1", "second");
    EXPECT_EQ(NextFreeBotId(draft), "bot3");

    // The lookups return pointers into the draft itself, not copies. The addresses are compared
    // after the last addition, when the vectors no longer grow.
    EXPECT_EQ(FindDraftPath(draft, "path3"), &draft.sniperPaths[1]);
    EXPECT_EQ(FindDraftPath(draft, "Path2"), &draft.sniperPaths[2]);
    EXPECT_EQ(FindDraftPath(draft, "PATH1"), nullptr);
    EXPECT_EQ(FindDraftBot(draft, "bot1"), &draft.sprayBots[1]);  // the first one
    EXPECT_EQ(FindDraftBot(draft, "bot"), nullptr);
    const DraftState& constant = draft;
    // The const overload must find the same element as the one for a draft that can be changed.
    EXPECT_EQ(FindDraftBot(constant, "bot2"), &draft.sprayBots[0]);
    EXPECT_EQ(FindDraftPath(constant, ""), nullptr);
}

// The number text must be digits alone and may use the full unsigned 64-bit range. One past the
// maximum is refused, and leading zeros do not count.
TEST(EditorKitDraftTest, NumbersAndTargetNumbers) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> numbers[] = {
        {"0", 0U},
        {"007", 7U},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const auto& [text, expected] : numbers) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(ParseEditorNumber(text), expected);
    }

    // The search takes an id as text and returns its position in the list, counted from zero: "9"
    // gives 1. The list contains 2 on purpose, since 18446744073709551618 is 2 above 2^64 and
    // would match that entry if it wrapped.
    const std::vector<std::uint64_t> ids = {4, 9, 2, std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(FindTargetNumber(ids, "9"), std::size_t{1});
    EXPECT_EQ(FindTargetNumber(ids, "0009"), std::size_t{1});
    EXPECT_EQ(FindTargetNumber(ids, "18446744073709551615"), std::size_t{3});
    // Past the largest 64-bit value: no wrap onto a small number.
    EXPECT_EQ(FindTargetNumber(ids, "18446744073709551618"), std::nullopt);
    EXPECT_EQ(FindTargetNumber(ids, "3"), std::nullopt);
    EXPECT_EQ(FindTargetNumber(ids, "x"), std::nullopt);
    EXPECT_EQ(FindTargetNumber({}, "1"), std::nullopt);
}

// Fills the lists for all three scene types at once, so one draft can serve each change below. The
// changes index into these lists, for example the second target and the first boundary point of
// the path, so none of them may become empty.
DraftState EditorKitFullDraft() {
    DraftState draft;
    draft.sceneType = EditorSceneType::kSniper;
    draft.map = "de_dust2";
    draft.playerSpawn = "setpos 1 2 3;setang 0 0 0";
    draft.playerSecondaryWeapon = "deagle";
    draft.prefireTargets = {"a;true", "b;false"};
    draft.sprayBots = {{"bot1", "h", "p", "w", "", true}};
    DraftSniperPath path;
    path.id = "path1";
    path.name = "long";
    path.weapon = "awp";
    path.boundary = {{1, 2, 3}};
    path.points = {"p0", "p1"};
    draft.sniperPaths = {path};
    draft.boundary = {{4, 5, 6}};
    draft.guideLine = {{7, 8, 9}};
    return draft;
}

// Each row changes one thing and expects another fingerprint. A new content field in the draft
// needs a row here and a value in the full draft, or nothing shows that its edits are noticed.
TEST(EditorKitDraftTest, FingerprintFollowsEveryContentField) {
    const DraftState base = EditorKitFullDraft();
    const std::string baseline = DraftFingerprint(base);
    // Two drafts built separately must agree, so the fingerprint cannot depend on addresses or on
    // the order of building.
    EXPECT_EQ(DraftFingerprint(EditorKitFullDraft()), baseline);

    using Change = std::function<void(DraftState&)>;
    // Two rows are less plain than the rest. The ratio moves to the next float above 0.6F, a step
    // that text rounded to a few digits would hide. The last row joins two targets into one with
    // the same characters, so a fingerprint that merely strung the texts together would not
    // change.
    const std::pair<const char*, Change> changes[] = {
        {"type", [](DraftState& d) { d.sceneType = EditorSceneType::kPrefire; }},
        {"map", [](DraftState& d) { d.map = "de_mirage"; }},
        {"spawn", [](DraftState& d) { d.playerSpawn += " "; }},
        {"secondary", [](DraftState& d) { d.playerSecondaryWeapon.clear(); }},
        {"bot model T", [](DraftState& d) { d.botModel = kBotModelT; }},
        {"bot model CT", [](DraftState& d) { d.botModel = kBotModelCt; }},
        {"bot count", [](DraftState& d) { d.prefireBotCount = 6; }},
        {"ratio", [](DraftState& d) { d.prefireSpawnRatio = std::nextafter(0.6F, 1.0F); }},
        {"target", [](DraftState& d) { d.prefireTargets[1] = "b;true"; }},
        {"target order",
         [](DraftState& d) { std::swap(d.prefireTargets[0], d.prefireTargets[1]); }},
        {"group id", [](DraftState& d) { d.sprayBots[0].id = "bot2"; }},
        {"group hide", [](DraftState& d) { d.sprayBots[0].hidePosition.clear(); }},
        {"group peek", [](DraftState& d) { d.sprayBots[0].peekPosition = "q"; }},
        {"group replay", [](DraftState& d) { d.sprayBots[0].replay = "r"; }},
        {"group weapon", [](DraftState& d) { d.sprayBots[0].weapon = "ak47"; }},
        {"group crouch", [](DraftState& d) { d.sprayBots[0].crouching = false; }},
        {"path id", [](DraftState& d) { d.sniperPaths[0].id = "path2"; }},
        {"path name", [](DraftState& d) { d.sniperPaths[0].name = "short"; }},
        {"path weapon", [](DraftState& d) { d.sniperPaths[0].weapon = "ssg08"; }},
        {"path boundary", [](DraftState& d) { d.sniperPaths[0].boundary[0].z = 3.5F; }},
        {"path mode", [](DraftState& d) { d.sniperPaths[0].mode = "duel"; }},
        {"path movement", [](DraftState& d) { d.sniperPaths[0].movement = "replay"; }},
        {"path replay", [](DraftState& d) { d.sniperPaths[0].replay = "r"; }},
        {"path trace", [](DraftState& d) { d.sniperPaths[0].trace = true; }},
        {"path crouch", [](DraftState& d) { d.sniperPaths[0].crouching = true; }},
        {"path end", [](DraftState& d) { d.sniperPaths[0].endCaptured = true; }},
        {"path points", [](DraftState& d) { d.sniperPaths[0].points.pop_back(); }},
        {"boundary", [](DraftState& d) { d.boundary[0].x = 4.25F; }},
        {"boundary count", [](DraftState& d) { d.boundary.push_back({}); }},
        {"guide line", [](DraftState& d) { d.guideLine[0].y = -8.0F; }},
        {"guide line count", [](DraftState& d) { d.guideLine.clear(); }},
        // Moving text between neighbouring fields is a change too.
        {"text boundary", [](DraftState& d) { d.prefireTargets = {"a;trueb;false"}; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Every row starts from a fresh draft, so changes neither add up nor cancel out.
        DraftState changed = EditorKitFullDraft();
        change(changed);
        EXPECT_NE(DraftFingerprint(changed), baseline);
    }

    // The identity fields do not enter, nor the Spray mode of a draft that is no Spray draft.
    DraftState same = EditorKitFullDraft();
    // These fields are set together and checked once, so a failure says that one of them enters
    // the fingerprint but not which.
    same.savedFileName = "long_a";
    same.savedDisplayName = "Long A";
    same.authoringId = "auth";
    same.originId = "origin";
    same.originName = "Origin";
    same.suggestedName = "ct_spawn";
    same.sprayModeId = 2;
    EXPECT_EQ(DraftFingerprint(same), baseline);
}

// The name of the dataset enters, not the mode number. Going from mode 0 to mode 1 is thus no
// change to the draft, and the unknown mode 200 equals mode 5 because both give "transfer".
TEST(EditorKitDraftTest, FingerprintSeesTheSprayDatasetOnly) {
    DraftState novice = EditorKitSprayDraft(0, 1);
    DraftState beginner = EditorKitSprayDraft(1, 1);
    DraftState normal = EditorKitSprayDraft(2, 1);
    DraftState unknown = EditorKitSprayDraft(200, 1);
    DraftState transfer = EditorKitSprayDraft(5, 1);
    EXPECT_EQ(DraftFingerprint(novice), DraftFingerprint(beginner));
    EXPECT_NE(DraftFingerprint(novice), DraftFingerprint(normal));
    EXPECT_EQ(DraftFingerprint(unknown), DraftFingerprint(transfer));
}

}  // namespace
}  // namespace vorelix::dev
