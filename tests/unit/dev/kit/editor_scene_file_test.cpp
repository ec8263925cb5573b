// The scene editor's local scene files: the writer's text for each format, read back by the
// training module's reader, its refusals, and the identity rules that saving and loading share.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/scenario/prefire_scene.h"
#include "content/scenario/sniper_scenario.h"
#include "content/scenario/spray_scenario.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_scene_file.h"
#include "dev/kit/editor_text.h"
#include "json/json_value.h"

namespace vorelix::dev {
namespace {

// Both ids are lower-case version 4 UUIDs, which the writer insists on. The first is the drafts'
// own; the second stands for a save under a new identity.
constexpr std::string_view kEditorSceneFileId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kEditorSceneFileOtherId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kEditorSceneFileSpawn =
    "setpos 1.000000 2.000000 64.000000;setang 0.000000 90.000000 0.000000";
// The z values include the eye height of 64. The Prefire reader takes it off again, so this pose
// is checked further down as a target at 128 - 64 = 64.
constexpr std::string_view kEditorSceneFilePoseA =
    "setpos 100.500000 -20.250000 128.000000;setang 5.000000 -45.000000 0.000000";
constexpr std::string_view kEditorSceneFilePoseB =
    "setpos -300.000000 40.000000 70.000000;setang 0.000000 180.000000 0.000000";

// The English texts, as the tests' stand-in for the module's localization.
EditorTextSource EditorSceneFileEnglish() {
    // The source uses the built-in English text and ignores the key. Expected messages go through
    // the same formatter in the helper below, so both sides fill in arguments alike.
    return [](const EditorText& text, std::span<const std::string_view> arguments) {
        return FormatEditorFallback(text.fallback, arguments);
    };
}

std::string EditorSceneFileEnglishText(const EditorText& text,
                                       std::initializer_list<std::string_view> arguments = {}) {
    // The span only points at the list's elements. They live until the call has finished, and the
    // formatted text no longer depends on them.
    return FormatEditorFallback(
        text.fallback, std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

// This sets what all three formats need: type, map, authoring id and spawn. It is not a complete
// draft yet, because a scene without targets, groups or paths is refused.
DraftState EditorSceneFileDraft(EditorSceneType type) {
    DraftState draft;
    draft.sceneType = type;
    draft.map = "de_dust2";
    draft.authoringId = std::string(kEditorSceneFileId);
    draft.playerSpawn = std::string(kEditorSceneFileSpawn);
    return draft;
}

DraftState EditorSceneFilePrefireDraft() {
    DraftState draft = EditorSceneFileDraft(EditorSceneType::kPrefire);
    // One standing and one crouching target, so a suffix that is lost or swapped shows up when the
    // text is read back.
    draft.prefireTargets = {std::string(kEditorSceneFilePoseA) + ";false",
                            std::string(kEditorSceneFilePoseB) + ";true"};
    return draft;
}

// Both poses are set because a Transfer group needs the two of them. The Normal tests clear the
// hide pose or rely on it being unused.
DraftSprayBot EditorSceneFilePointBot(std::string id) {
    DraftSprayBot bot;
    bot.id = std::move(id);
    bot.hidePosition = std::string(kEditorSceneFilePoseA);
    bot.peekPosition = std::string(kEditorSceneFilePoseB);
    return bot;
}

// The caller chooses the number of groups to fit the mode or to break its rule. In these tests
// mode 2 is Normal and takes exactly three, 4 is Expert, and 5 is Transfer and needs at least two.
// The ids count from "bot1".
DraftState EditorSceneFileSprayDraft(std::uint8_t modeId, std::size_t bots) {
    DraftState draft = EditorSceneFileDraft(EditorSceneType::kSpray);
    draft.sprayModeId = modeId;
    for (std::size_t i = 1; i <= bots; ++i) {
        draft.sprayBots.push_back(EditorSceneFilePointBot("bot" + std::to_string(i)));
    }
    return draft;
}

DraftSniperPath EditorSceneFilePointPath(std::string id) {
    DraftSniperPath path;
    path.id = std::move(id);
    path.points = {std::string(kEditorSceneFilePoseA), std::string(kEditorSceneFilePoseB)};
    // Two points are enough, but the path is accepted only with its end marked as captured.
    path.endCaptured = true;
    return path;
}

DraftState EditorSceneFileSniperDraft() {
    DraftState draft = EditorSceneFileDraft(EditorSceneType::kSniper);
    draft.sniperPaths.push_back(EditorSceneFilePointPath("path1"));
    return draft;
}

struct EditorSceneFileResult {
    bool ok = false;
    std::string text;
    std::string error;
};

// The default authoring id is the one in the draft, so a plain call is a save under the same
// identity and keeps the origin. Passing the other id is what drops it.
EditorSceneFileResult EditorSceneFileWrite(const DraftState& draft,
                                           std::string_view fileName = "my_scene",
                                           std::string_view displayName = "my_scene",
                                           std::string_view authoringId = kEditorSceneFileId) {
    EditorSceneFileResult result;
    // The old text makes sure that the writer replaces the output and does not append to it.
    result.text = "stale";
    result.ok = SerializeDraft(draft, fileName, displayName, authoringId, EditorSceneFileEnglish(),
                               result.text, result.error);
    return result;
}

// ---- The writer's text, read back ------------------------------------------------------------

TEST(EditorKitSceneFileWriterTest, PrefireTextLineByLine) {
    DraftState draft = EditorSceneFilePrefireDraft();
    draft.originId = "Library/Scene \"A\" \xC3\xA9";  // blanks, quotes and UTF-8 are official ids
    draft.originName = "Official One";
    draft.botModel = kBotModelCt;
    draft.guideLine = {{1.5F, -2.25F, 100.0F}, {0.0F, 0.0F, 0.5F}};
    // A boundary has no place in a Prefire file; the expected text below holds no trace of it.
    draft.boundary = {{0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 0.0F}, {0.0F, 100.0F, 0.0F}};

    // File name and display name belong together: "My Scene#2" reduces to "my_scene_2". Other
    // pairs could be written but would fail the identity check on loading.
    const EditorSceneFileResult written = EditorSceneFileWrite(draft, "my_scene_2", "My Scene#2");
    ASSERT_TRUE(written.ok) << written.error;
    // The first line holds the default bot count and spawn ratio. 0.6 is written as 0.600000024
    // because nine significant digits are what it takes to read the same float back. The comment
    // lines follow the spawn in a fixed order, and the guide line comes last as two bare lines of
    // numbers.
    const std::string expected =
        std::string("5 0.600000024\n") + std::string(kEditorSceneFileSpawn) + "\n# authoringId " +
        std::string(kEditorSceneFileId) +
        "\n"
        "# sourceSceneId Library/Scene \"A\" \xC3\xA9\n"
        "# sourceSceneName Official One\n"
        "# botModel CT\n"
        "# sceneName My Scene#2\n" +
        std::string(kEditorSceneFilePoseA) + ";false\n" + std::string(kEditorSceneFilePoseB) +
        ";true\n"
        "1.5 -2.25 100\n"
        "0 0 0.5\n";
    EXPECT_EQ(written.text, expected);

    content::PreAimPractice practice;
    std::string error;
    // The reader takes the file name as well, while the display name comes from the "# sceneName"
    // line, as the next check shows.
    ASSERT_TRUE(content::ParsePrefireScene("my_scene_2", written.text, practice, error)) << error;
    EXPECT_EQ(practice.display_name, "My Scene#2");
    EXPECT_EQ(practice.bot_count, 5);
    EXPECT_FLOAT_EQ(practice.spawn_ratio, 0.6F);
    ASSERT_EQ(practice.targets.size(), 2U);
    EXPECT_FALSE(practice.targets[0].crouching);
    EXPECT_TRUE(practice.targets[1].crouching);
    // The pose text holds the eye at z 128; the reader stores the target 64 lower.
    EXPECT_FLOAT_EQ(practice.targets[0].z, 64.0F);
    ASSERT_TRUE(practice.has_bot_model);
    EXPECT_EQ(practice.bot_model_team, training::TrainingTeam::kCT);
    // The two number lines at the end must become guide points. The target count of 2 above shows
    // that they were not read as targets.
    ASSERT_EQ(practice.guide_points.size(), 2U);
    EXPECT_FLOAT_EQ(practice.guide_points[0].y, -2.25F);

    std::string authoringId;
    std::string sceneName;
    // The flag selects the line format. With it set, the id and the name come from the "#" lines.
    EXPECT_TRUE(ReadDraftIdentity(written.text, true, "my_scene_2", authoringId, sceneName));
    EXPECT_EQ(authoringId, kEditorSceneFileId);
    EXPECT_EQ(sceneName, "My Scene#2");
}

TEST(EditorKitSceneFileWriterTest, PrefireSettingsAndOptionalLines) {
    DraftState draft = EditorSceneFilePrefireDraft();
    draft.prefireBotCount = 12;
    // 0.25 has an exact float, so it is written short, unlike the default ratio in the test above.
    draft.prefireSpawnRatio = 0.25F;
    draft.originId = "official-1";
    draft.originName = "Official";

    // Display name equal to the file name: no "# sceneName"; no bot model; a new authoring id
    // drops the origin.
    const EditorSceneFileResult written =
        EditorSceneFileWrite(draft, "my_scene", "my_scene", kEditorSceneFileOtherId);
    ASSERT_TRUE(written.ok) << written.error;
    // The whole text is compared, so an optional line that should be absent would be caught here
    // without a check of its own.
    EXPECT_EQ(written.text, std::string("12 0.25\n") + std::string(kEditorSceneFileSpawn) +
                                "\n# authoringId " + std::string(kEditorSceneFileOtherId) + "\n" +
                                std::string(kEditorSceneFilePoseA) + ";false\n" +
                                std::string(kEditorSceneFilePoseB) + ";true\n");

    // A display name that differs only in letter case is written.
    const EditorSceneFileResult cased = EditorSceneFileWrite(draft, "my_scene", "My_scene");
    ASSERT_TRUE(cased.ok) << cased.error;
    // The line feeds on both sides pin a complete line. Without them a longer name starting with
    // the same letters would match too.
    EXPECT_NE(cased.text.find("\n# sceneName My_scene\n"), std::string::npos);
    // This save uses the draft's own authoring id again, and the same draft now keeps its origin.
    EXPECT_NE(cased.text.find("\n# sourceSceneId official-1\n# sourceSceneName Official\n"),
              std::string::npos);
}

TEST(EditorKitSceneFileWriterTest, PrefireOriginCannotBreakTheLines) {
    DraftState draft = EditorSceneFilePrefireDraft();
    draft.originId = "official-1";
    // A name from the scene library may hold any byte: a line feed must not add a target.
    draft.originName = std::string("Name\n") + std::string(kEditorSceneFilePoseA) + "\r";
    const EditorSceneFileResult written = EditorSceneFileWrite(draft);
    ASSERT_TRUE(written.ok) << written.error;
    // The line feed and the carriage return each become a blank, hence the blank before the pose
    // and the one after it. Left as they were, the pose would stand on a line of its own and be
    // read as a third target.
    EXPECT_NE(
        written.text.find("\n# sourceSceneName Name " + std::string(kEditorSceneFilePoseA) + " \n"),
        std::string::npos);
    content::PreAimPractice practice;
    std::string error;
    ASSERT_TRUE(content::ParsePrefireScene("my_scene", written.text, practice, error)) << error;
    EXPECT_EQ(practice.targets.size(), 2U);

    // An origin id that breaks the official id rule is left out (in every format).
    for (const std::string_view id : {std::string_view("bad\nid"), std::string_view("a\x7F")}) {
        draft.originId = std::string(id);
        const EditorSceneFileResult prefire = EditorSceneFileWrite(draft);
        ASSERT_TRUE(prefire.ok) << prefire.error;
        // The search text is the common start of both origin lines, so the name must go together
        // with the id although the name alone would be acceptable.
        EXPECT_EQ(prefire.text.find("sourceScene"), std::string::npos);
        DraftState spray = EditorSceneFileSprayDraft(5, 2);
        spray.originId = std::string(id);
        const EditorSceneFileResult json = EditorSceneFileWrite(spray);
        ASSERT_TRUE(json.ok) << json.error;
        EXPECT_EQ(json.text.find("origin"), std::string::npos);
    }
}

TEST(EditorKitSceneFileWriterTest, SprayTransferDocument) {
    DraftState draft = EditorSceneFileSprayDraft(5, 1);
    // Optional members are written only when they are set: this group carries a weapon and the
    // replay group below carries none.
    draft.sprayBots[0].weapon = "weapon_ak47";
    draft.sprayBots[0].crouching = true;
    DraftSprayBot replay;
    replay.id = "bot2";
    // The replay name alone makes this a replay group. The writer adds "movement" itself, and the
    // group needs neither a hide nor a peek pose.
    replay.replay = "rec_1";
    replay.crouching = true;
    // This is the second group, which Transfer requires; the helper made only one.
    draft.sprayBots.push_back(replay);
    draft.botModel = kBotModelT;
    draft.playerSecondaryWeapon = "weapon_glock";
    draft.originId = "official-1";
    draft.originName = "Official \"One\"";
    // Neither is part of a Spray file.
    draft.boundary = {{0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 0.0F}, {0.0F, 100.0F, 0.0F}};
    draft.guideLine = {{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}};

    const EditorSceneFileResult written = EditorSceneFileWrite(draft, "my_scene_3", "My Scene#3");
    ASSERT_TRUE(written.ok) << written.error;
    // The document is compared as text, so the order of members, the escaped quotes in the
    // origin's name and the final line feed are all part of the contract. Mode 5 appears as the
    // dataset "transfer".
    const std::string expected =
        std::string(R"({"version":1,"module":"SprayControl","map":"de_dust2","authoringId":")") +
        std::string(kEditorSceneFileId) +
        R"(","dataset":"transfer","origin":{"id":"official-1","name":"Official \"One\""},)"
        R"("scenarios":[{"id":"my_scene_3","name":"My Scene#3","playerSpawn":")" +
        std::string(kEditorSceneFileSpawn) +
        R"(","botModel":"T","playerSecondaryWeapon":"weapon_glock","bots":[{"id":"bot1",)"
        R"("weapon":"weapon_ak47","hidePosition":")" +
        std::string(kEditorSceneFilePoseA) + R"(","peekPosition":")" +
        std::string(kEditorSceneFilePoseB) +
        R"(","crouching":true},{"id":"bot2","movement":"replay","replay":"rec_1",)"
        R"("crouching":true}]}]})"
        "\n";
    EXPECT_EQ(written.text, expected);

    content::SprayScenarioFile document;
    std::string error;
    // The dataset is passed in so that the reader checks the file against the mode the draft was
    // saved for.
    ASSERT_TRUE(content::ParseSprayScenarioFile(written.text, "de_dust2", document, error,
                                                content::SprayDataset::kTransfer))
        << error;
    ASSERT_EQ(document.scenarios.size(), 1U);
    EXPECT_EQ(document.scenarios[0].name, "My Scene#3");
    EXPECT_EQ(document.scenarios[0].player_secondary_weapon, "weapon_glock");
    EXPECT_EQ(document.scenarios[0].bots.size(), 2U);

    std::string authoringId;
    std::string sceneName;
    // For the JSON formats the name comes from the single scenario, and "My Scene#3" has to reduce
    // to the file name "my_scene_3".
    EXPECT_TRUE(ReadDraftIdentity(written.text, false, "my_scene_3", authoringId, sceneName));
    EXPECT_EQ(sceneName, "My Scene#3");

    // Under a new authoring id the origin is gone.
    const EditorSceneFileResult renamed =
        EditorSceneFileWrite(draft, "my_scene", "my_scene", kEditorSceneFileOtherId);
    ASSERT_TRUE(renamed.ok) << renamed.error;
    // The bare word is searched for, so the whole origin object has to be gone and not just its
    // id.
    EXPECT_EQ(renamed.text.find("origin"), std::string::npos);
}

TEST(EditorKitSceneFileWriterTest, SprayNormalWritesPeekPositionsOnly) {
    DraftState draft = EditorSceneFileSprayDraft(2, 3);
    for (DraftSprayBot& bot : draft.sprayBots) {
        // A Normal group needs its peek pose alone; the same draft in Transfer mode would be
        // refused.
        bot.hidePosition.clear();
    }
    const EditorSceneFileResult written = EditorSceneFileWrite(draft);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_NE(written.text.find(R"("dataset":"normal")"), std::string::npos);
    EXPECT_EQ(written.text.find("hidePosition"), std::string::npos);
    // The closing brackets right after the pose show that nothing follows it: a crouching flag
    // that is false is left out and not written as false.
    EXPECT_NE(written.text.find(R"({"id":"bot3","peekPosition":")" +
                                std::string(kEditorSceneFilePoseB) + R"("}]}]})"),
              std::string::npos);
    // "movement" belongs to replay groups, so a file made of point groups must not contain it.
    EXPECT_EQ(written.text.find("movement"), std::string::npos);
    content::SprayScenarioFile document;
    std::string error;
    EXPECT_TRUE(content::ParseSprayScenarioFile(written.text, "de_dust2", document, error,
                                                content::SprayDataset::kNormal))
        << error;
}

TEST(EditorKitSceneFileWriterTest, SniperDocument) {
    DraftState draft = EditorSceneFileSniperDraft();
    // This is the boundary of the whole scene. The path below gets one of its own, and the two are
    // written at different levels of the document.
    draft.boundary = {{0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 0.0F}, {0.0F, 100.25F, 0.5F}};
    draft.guideLine = {{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}};  // not part of a Sniper file
    draft.originId = "official-1";
    draft.originName = "Official";
    // The reference points into the vector, and the `push_back` further down may move its
    // elements. All changes to the first path have to be made before that.
    DraftSniperPath& point = draft.sniperPaths[0];
    point.mode = "duel";
    point.weapon = "weapon_awp";
    point.trace = true;
    point.crouching = true;
    point.boundary = {{0.0F, 0.0F, 0.0F}, {10.0F, 0.0F, 0.0F}, {0.0F, 10.0F, 0.0F}};
    DraftSniperPath replay;
    replay.id = "path2";
    replay.name = "Long";
    // A Sniper path states its movement itself, unlike a Spray group, where the replay name
    // decides. With "replay" set, the path needs no points.
    replay.movement = "replay";
    replay.replay = "rec_2";
    draft.sniperPaths.push_back(replay);

    const EditorSceneFileResult written = EditorSceneFileWrite(draft, "my_scene", "My Scene");
    ASSERT_TRUE(written.ok) << written.error;
    // The first path has no name and is written with its id instead. The second has no mode and
    // gets "cross". Coordinates take the short form, so 100.25 keeps its decimals and 100 has
    // none.
    const std::string expected =
        std::string(R"({"version":1,"module":"SniperTraining","map":"de_dust2","authoringId":")") +
        std::string(kEditorSceneFileId) +
        R"(","origin":{"id":"official-1","name":"Official"},"scenarios":[{"id":"my_scene",)"
        R"("name":"My Scene","playerSpawn":")" +
        std::string(kEditorSceneFileSpawn) +
        R"(","boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":100,"y":0,"z":0},)"
        R"({"x":0,"y":100.25,"z":0.5}]},"paths":[{"id":"path1","name":"path1","mode":"duel",)"
        R"("weapon":"weapon_awp","boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},)"
        R"({"x":10,"y":0,"z":0},{"x":0,"y":10,"z":0}]},"trace":true,"points":[")" +
        std::string(kEditorSceneFilePoseA) + R"(",")" + std::string(kEditorSceneFilePoseB) +
        R"("],"crouching":true},{"id":"path2","name":"Long","mode":"cross","movement":"replay",)"
        R"("replay":"rec_2"}]}]})"
        "\n";
    EXPECT_EQ(written.text, expected);

    content::SniperScenarioFile document;
    std::string error;
    ASSERT_TRUE(content::ParseSniperScenarioFile(written.text, "de_dust2", document, error))
        << error;
    ASSERT_EQ(document.scenarios.size(), 1U);
    EXPECT_EQ(document.scenarios[0].paths.size(), 2U);
    // The ASSERT guards the next line, which reads the optional boundary.
    ASSERT_TRUE(document.scenarios[0].boundary.has_value());
    EXPECT_EQ(document.scenarios[0].boundary->size(), 3U);

    std::string authoringId;
    std::string sceneName;
    // "My Scene" reduces to "my_scene": letters become lower case and the blank becomes "_".
    EXPECT_TRUE(ReadDraftIdentity(written.text, false, "my_scene", authoringId, sceneName));
    EXPECT_EQ(authoringId, kEditorSceneFileId);
}

// ---- Refusals
// ------------------------------------------------------------------------------------

TEST(EditorKitSceneFileWriterTest, EditorChecksRefuseWithTheirTexts) {
    // Bad file names, display names, authoring ids and maps as well as a missing spawn all give
    // this one message, so the rows tell them apart by their label and not by their text.
    const std::string safeName = EditorSceneFileEnglishText(kSceneNeedsSafeNameText);
    struct Case {
        const char* what;
        DraftState draft;
        std::string_view fileName;
        std::string_view displayName;
        std::string_view authoringId;
        std::string expected;
    };
    // The draft is taken by value, so a change touches the copy and the shared base stays valid
    // for the other rows.
    auto with = [](DraftState draft, auto change) {
        change(draft);
        return draft;
    };
    const DraftState prefire = EditorSceneFilePrefireDraft();
    // Each row breaks one rule of a draft that is otherwise complete, which ties the message to
    // that rule. The file name of 65 characters is one over the limit. Most messages are built
    // from the constants, while two are spelled out, so a changed wording or a misplaced argument
    // shows up there.
    const std::vector<Case> cases = {
        {"file name with a blank", prefire, "my scene", "my scene", kEditorSceneFileId, safeName},
        {"empty file name", prefire, "", "x", kEditorSceneFileId, safeName},
        {"file name of 65", prefire,
         std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), "a",
         kEditorSceneFileId, safeName},
        {"empty display name", prefire, "my_scene", "", kEditorSceneFileId, safeName},
        {"display name with a line feed", prefire, "my_scene", "My\nScene", kEditorSceneFileId,
         safeName},
        {"upper-case authoring id", prefire, "my_scene", "my_scene",
         "0F8FAD5B-D9CB-469F-A165-70867728950E", safeName},
        {"map with a slash", with(prefire, [](DraftState& d) { d.map = "de/dust2"; }), "my_scene",
         "my_scene", kEditorSceneFileId, safeName},
        {"no spawn", with(prefire, [](DraftState& d) { d.playerSpawn.clear(); }), "my_scene",
         "my_scene", kEditorSceneFileId, safeName},
        {"no scene type",
         with(prefire, [](DraftState& d) { d.sceneType = EditorSceneType::kNone; }), "my_scene",
         "my_scene", kEditorSceneFileId, EditorSceneFileEnglishText(kChooseSceneTypeText)},
        {"prefire without targets", with(prefire, [](DraftState& d) { d.prefireTargets.clear(); }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kPrefireNeedsTargetText)},
        {"normal with two groups", EditorSceneFileSprayDraft(2, 2), "my_scene", "my_scene",
         kEditorSceneFileId, "This dataset requires exactly 3 Bot groups (in A/B/C order)."},
        {"expert with four groups", EditorSceneFileSprayDraft(4, 4), "my_scene", "my_scene",
         kEditorSceneFileId, EditorSceneFileEnglishText(kSprayExactCountText, {"3"})},
        {"transfer with one group", EditorSceneFileSprayDraft(5, 1), "my_scene", "my_scene",
         kEditorSceneFileId, EditorSceneFileEnglishText(kSprayNeedsTwoBotsText)},
        {"transfer group without hide",
         with(EditorSceneFileSprayDraft(5, 2),
              [](DraftState& d) { d.sprayBots[1].hidePosition.clear(); }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kSprayBotNeedsPosesText)},
        {"normal group without peek",
         with(EditorSceneFileSprayDraft(2, 3),
              [](DraftState& d) { d.sprayBots[2].peekPosition.clear(); }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kSprayBotNeedsPosesText)},
        {"sniper without paths",
         with(EditorSceneFileSniperDraft(), [](DraftState& d) { d.sniperPaths.clear(); }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kSniperNeedsPathText)},
        {"point path whose end was not captured",
         with(EditorSceneFileSniperDraft(),
              [](DraftState& d) { d.sniperPaths[0].endCaptured = false; }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kSniperPathNeedsPointsText)},
        {"point path of four points",
         with(EditorSceneFileSniperDraft(),
              [](DraftState& d) {
                  // The end still counts as captured, so the number of points alone is what gets
                  // refused.
                  d.sniperPaths[0].points.resize(4, std::string(kEditorSceneFilePoseA));
              }),
         "my_scene", "my_scene", kEditorSceneFileId,
         EditorSceneFileEnglishText(kSniperPathNeedsPointsText)},
        {"replay path without a replay",
         with(EditorSceneFileSniperDraft(),
              [](DraftState& d) {
                  // The first path is in order, so the message has to name the path that fails,
                  // "path7", and not the first or its position.
                  DraftSniperPath path;
                  path.id = "path7";
                  path.movement = "replay";
                  d.sniperPaths.push_back(path);
              }),
         "my_scene", "my_scene", kEditorSceneFileId,
         "Record a Replay for path path7, then end recording to save and attach it "
         "automatically."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal must also empty the output. A caller that saved the text regardless would
        // otherwise write whatever was left from before.
        std::string text = "stale";
        std::string error;
        EXPECT_FALSE(SerializeDraft(c.draft, c.fileName, c.displayName, c.authoringId,
                                    EditorSceneFileEnglish(), text, error));
        EXPECT_EQ(error, c.expected);
        EXPECT_TRUE(text.empty());
    }
}

TEST(EditorKitSceneFileWriterTest, MessagesComeFromTheTextSource) {
    // This source returns the key and the arguments in place of a sentence. The result can only
    // match if the writer asks the source for its message and passes the path id as an argument,
    // not pasted into a finished text.
    const EditorTextSource keys = [](const EditorText& text,
                                     std::span<const std::string_view> arguments) {
        std::string out(text.key);
        for (const std::string_view argument : arguments) {
            out += "|";
            out += argument;
        }
        return out;
    };
    DraftState draft = EditorSceneFileSniperDraft();
    DraftSniperPath path;
    path.id = "path2";
    path.movement = "replay";
    draft.sniperPaths.push_back(path);
    std::string text;
    std::string error;
    EXPECT_FALSE(
        SerializeDraft(draft, "my_scene", "my_scene", kEditorSceneFileId, keys, text, error));
    EXPECT_EQ(error, "editor.error.pathReplayMissing|path2");
}

TEST(EditorKitSceneFileWriterTest, ReaderRefusalsPassThrough) {
    struct Case {
        const char* what;
        DraftState draft;
    };
    auto with = [](DraftState draft, auto change) {
        change(draft);
        return draft;
    };
    // These drafts satisfy the editor's own checks and fail when the written text goes through the
    // training module's reader. In the first row the edges from (0, 0) to (100, 100) and from
    // (100, 0) to (0, 100) cross at (50, 50), which the number of points does not reveal.
    const std::vector<Case> cases = {
        {"crossing boundary edges", with(EditorSceneFileSniperDraft(),
                                         [](DraftState& d) {
                                             d.boundary = {{0.0F, 0.0F, 0.0F},
                                                           {100.0F, 100.0F, 0.0F},
                                                           {100.0F, 0.0F, 0.0F},
                                                           {0.0F, 100.0F, 0.0F}};
                                         })},
        {"sniper map with a dash",
         with(EditorSceneFileSniperDraft(), [](DraftState& d) { d.map = "de-dust2"; })},
        {"spawn the pose parser rejects",
         with(EditorSceneFileSprayDraft(5, 2),
              [](DraftState& d) { d.playerSpawn = "setpos 1 2"; })},
        {"prefire target the reader rejects",
         with(EditorSceneFilePrefireDraft(),
              [](DraftState& d) { d.prefireTargets[0] = "setpos 1 2 3;setang 4 5 6;maybe"; })},
        {"normal dataset with a replay group",
         with(EditorSceneFileSprayDraft(2, 3),
              [](DraftState& d) { d.sprayBots[0].replay = "rec"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorSceneFileResult written = EditorSceneFileWrite(c.draft);
        EXPECT_FALSE(written.ok);
        // The reader's wording belongs to the reader, so it is enough that some message arrives.
        EXPECT_FALSE(written.error.empty());
    }
}

// ---- Identity rules
// --------------------------------------------------------------------------------

TEST(EditorKitSceneFileIdentityTest, UuidV4Text) {
    // The form is 36 characters with dashes at 8, 13, 18 and 23, a "4" at 14 and one of 8, 9, a or
    // b at 19. Upper-case digits are refused, so one id has exactly one spelling and can be
    // compared as text.
    const std::pair<std::string_view, bool> cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"00000000-0000-4000-8000-000000000000", true},
        {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
        {"0f8fad5b-d9cb-469f-9165-70867728950e", true},
        {"0F8FAD5B-d9cb-469f-a165-70867728950e", false},  // upper-case digit
        {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
        {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // "c" at 19
        {"0f8fad5b-d9cb-469f-7165-70867728950e", false},
        {"0f8fad5b-d9cb-369f-a165-70867728950e", false},   // version 3
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},    // 35
        {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},  // 37
        {"0f8fad5bd-9cb-469f-a165-70867728950e", false},   // dash moved
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"{f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(IsUuidV4Text(text), expected);
    }
}

TEST(EditorKitSceneFileIdentityTest, FormatUuidV4SetsVersionAndVariant) {
    // With all bits clear, just the two fixed fields show: the high half of byte 6 is set to 4,
    // and the top two bits of byte 8 are set to binary 10.
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(FormatUuidV4(bytes), "00000000-0000-4000-8000-000000000000");
    // With all bits set, the same fields must be cleared down: byte 6 goes from FF to 4F and byte
    // 8 from FF to BF.
    bytes.fill(0xFF);
    EXPECT_EQ(FormatUuidV4(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    // Byte 6 is 06 and becomes 46. Byte 8 is E1: its low six bits are 21, and adding 80 gives A1.
    // The other bytes pass through unchanged.
    bytes = {0x0F, 0x8F, 0xAD, 0x5B, 0xD9, 0xCB, 0x06, 0x9F,
             0xE1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0E};
    EXPECT_EQ(FormatUuidV4(bytes), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_TRUE(IsUuidV4Text(FormatUuidV4(bytes)));
}

TEST(EditorKitSceneFileIdentityTest, OfficialSceneIdText) {
    // The limit of 256 counts bytes. Control characters and 7F are refused, since an id is written
    // into a single line. Bytes from 80 up pass without a check for valid UTF-8. The string with a
    // NUL needs its length, or it would end after "a".
    const std::pair<std::string, bool> cases[] = {
        {"official-1", true},
        {"Library/Scene \"A\" name", true},
        {"\x80\xFF\xC3\xA9", true},
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {"", false},
        {"a\x1F", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7F", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IsOfficialSceneIdText(text), expected);
    }
}

TEST(EditorKitSceneFileIdentityTest, ReadDraftIdentity) {
    const std::string id(kEditorSceneFileId);
    // The line ends with its line feed, so it can be joined with others or repeated to build a
    // file with two ids.
    const std::string idLine = "# authoringId " + id + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool prefire;
        std::string_view fileName;
        bool expected;
        std::string_view sceneName;
    };
    // A readable identity needs exactly one valid authoring id and a scene name that reduces to
    // the file name. Without a name the file name is used. In Prefire files the last "# sceneName"
    // counts, but a second id line is refused, even an equal one. A JSON file must have exactly
    // one scenario, and a name that is not a string gives an empty one.
    const Case cases[] = {
        {"prefire", "5 0.5\nsetpos\n" + idLine + "setpos\n", true, "my_scene", true, "my_scene"},
        {"prefire trimmed line", "5 0.5\n \t# authoringId " + id + "\r\n", true, "my_scene", true,
         "my_scene"},
        {"prefire two ids", idLine + idLine, true, "my_scene", false, "my_scene"},
        {"prefire upper-case id", "# authoringId 0F8FAD5B-D9CB-469F-A165-70867728950E\n", true,
         "my_scene", false, "my_scene"},
        {"prefire id written in another case", "# AuthoringId " + id + "\n", true, "my_scene",
         false, "my_scene"},
        {"prefire without id", "5 0.5\n", true, "my_scene", false, "my_scene"},
        {"prefire scene name", idLine + "# sceneName My Scene#2\n", true, "my_scene_2", true,
         "My Scene#2"},
        {"prefire last scene name wins", idLine + "# sceneName Other\n# sceneName My Scene#2", true,
         "my_scene_2", true, "My Scene#2"},
        {"prefire scene name of another file", idLine + "# sceneName My Scene\n", true,
         "my_scene_2", false, "My Scene"},
        {"json", R"({"authoringId":")" + id + R"(","scenarios":[{"name":"My Scene#2"}]})", false,
         "my_scene_2", true, "My Scene#2"},
        {"json stored as my_scene_2 named my_scene",
         R"({"authoringId":")" + id + R"(","scenarios":[{"name":"my_scene"}]})", false,
         "my_scene_2", false, "my_scene"},
        {"json without a name", R"({"authoringId":")" + id + R"(","scenarios":[{}]})", false,
         "my_scene", true, "my_scene"},
        {"json name not a string", R"({"authoringId":")" + id + R"(","scenarios":[{"name":1}]})",
         false, "my_scene", false, ""},
        {"json two scenarios", R"({"authoringId":")" + id + R"(","scenarios":[{},{}]})", false,
         "my_scene", false, "my_scene"},
        {"json scenarios not an array",
         R"({"authoringId":")" + id + R"(","scenarios":{"name":"my_scene"}})", false, "my_scene",
         false, "my_scene"},
        {"json id not a string", R"({"authoringId":1,"scenarios":[{}]})", false, "my_scene", false,
         "my_scene"},
        {"json without id", R"({"scenarios":[{}]})", false, "my_scene", false, "my_scene"},
        {"json array root", "[]", false, "my_scene", false, "my_scene"},
        {"json that does not parse", "{", false, "my_scene", false, "my_scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string authoringId = "stale";
        std::string sceneName = "stale";
        EXPECT_EQ(ReadDraftIdentity(c.text, c.prefire, c.fileName, authoringId, sceneName),
                  c.expected);
        // The scene name is set on refusals as well: a file whose name belongs to another still
        // reports "My Scene".
        EXPECT_EQ(sceneName, c.sceneName);
        // The id is compared only after a success; callers should not rely on it after a refusal.
        if (c.expected) {
            EXPECT_EQ(authoringId, id);
        }
    }
}

json::JsonValue EditorSceneFileJson(std::string_view text) {
    json::JsonValue value;
    std::string error;
    // The function returns a value, so an ASSERT, which returns without one, would not compile
    // here. After a failed parse the test goes on and is marked as failed.
    EXPECT_TRUE(json::JsonValue::Parse(text, value, error)) << error;
    return value;
}

TEST(EditorKitSceneFileIdentityTest, JsonObjectHasOnlyKeys) {
    struct Case {
        std::string_view json;
        std::vector<std::string_view> keys;
        bool expected;
    };
    // The list names what is allowed, not what is required: an empty object passes with any list.
    // Order does not matter, letter case does, and a member that appears twice is refused even if
    // its name is allowed. A value that is not an object fails, also with an empty list.
    const Case cases[] = {
        {R"({"id":1})", {"id"}, true},
        {R"({"id":1,"id":2})", {"id"}, false},  // "id" twice, though allowed
        {R"({"id":1,"name":2})", {"name", "id"}, true},
        {R"({"id":1,"other":2})", {"id", "name"}, false},
        {R"({"ID":1})", {"id"}, false},
        {R"({})", {}, true},
        {R"({})", {"id"}, true},
        {R"({"id":1})", {}, false},
        {R"([])", {"id"}, false},
        {R"("id")", {"id"}, false},
        {R"(null)", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_EQ(JsonObjectHasOnlyKeys(EditorSceneFileJson(c.json), c.keys), c.expected);
    }
}

TEST(EditorKitSceneFileIdentityTest, IsPolygonBoundaryJson) {
    // A missing or null boundary passes, as does a root that is not an object, because there is
    // nothing to object to. A boundary that is present must be an object holding at most "type"
    // and a "points" array, and its points may have x, y and z at most once each. Missing
    // coordinates and wrong value types pass, so this checks the shape and not whether the polygon
    // is usable.
    const std::pair<std::string_view, bool> cases[] = {
        {R"(1)", true},
        {R"({})", true},
        {R"({"boundary":null})", true},
        {R"({"boundary":{"type":"polygon","points":[{"x":1,"y":2,"z":3},{"x":4,"y":5,"z":6}]}})",
         true},
        // Neither the type's value nor the numbers are looked at.
        {R"({"boundary":{"type":"circle","points":[{"x":"a"},{}]}})", true},
        {R"({"boundary":{"points":[]}})", true},
        {R"({"boundary":{"type":"polygon"}})", false},
        {R"({"boundary":{"type":"polygon","points":{}}})", false},
        {R"({"boundary":{"type":"polygon","points":null}})", false},
        {R"({"boundary":{"type":"polygon","points":[],"closed":true}})", false},
        {R"({"boundary":{"type":"polygon","points":[{"x":1,"y":2,"z":3,"w":4}]}})", false},
        {R"({"boundary":{"type":"polygon","points":[{"x":1,"x":2}]}})", false},
        {R"({"boundary":{"type":"polygon","points":[[1,2,3]]}})", false},
        {R"({"boundary":{"points":[],"points":[]}})", false},
        {R"({"boundary":[]})", false},
        {R"({"boundary":"polygon"})", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(IsPolygonBoundaryJson(EditorSceneFileJson(text)), expected);
    }
}

}  // namespace
}  // namespace vorelix::dev
