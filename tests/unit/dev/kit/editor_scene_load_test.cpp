// The scene editor's reading of its scene files: the Prefire "setpos" line, the load rules of the
// three formats ("unsupported" against "mismatch", the identity, the origin, the safe ids) and the
// ".list" entries and lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_scene_file.h"
#include "dev/kit/editor_scene_load.h"
#include "dev/kit/editor_text.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

// Spliced into each scene the three builders write and, in the Prefire test, compared with the
// loaded draft, so builder and expectation can't drift apart.
constexpr std::string_view kEditorSceneLoadId = "0b6f4e2a-1c3d-4e5f-8a7b-9c0d1e2f3a4b";
// None of these three poses has a crouch segment. The tests expect the spawn, hide and peek poses
// back in exactly this spelling, so a change here alters scene text and expectation together.
constexpr std::string_view kEditorSceneLoadSpawn = "setpos 1 2 67;setang 0 90 0";
constexpr std::string_view kEditorSceneLoadHide = "setpos 10 20 94;setang 0 180 0";
constexpr std::string_view kEditorSceneLoadPeek = "setpos 30 40 94;setang 0 -90 0";

// Replaces the first occurrence only and returns the text unchanged when the marker is absent. A
// marker that no longer matches the builders' text therefore raises no error here: the case would
// run on the unmodified scene. Pick a marker whose first hit is the intended place, such as
// "de_dust2", which first occurs as the map member.
std::string EditorSceneLoadReplace(std::string text, std::string_view marker,
                                   std::string_view value) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) {
        text.replace(at, marker.size(), value);
    }
    return text;
}

// A transfer Spray scene "arena" with a point group and a replay group; each marker takes extra
// members of the root, the scenario, the point group and the replay group.
std::string EditorSceneLoadSpray(std::string_view root = "", std::string_view scenario = "",
                                 std::string_view pointBot = "", std::string_view replayBot = "") {
    // The upper-case words are placeholders standing right after a value, so an extra must begin
    // with its own comma. With an empty root the text becomes ...3a4b","scenarios"; with ,"note":1
    // it becomes ...3a4b","note":1,"scenarios". Without extras the scene names no dataset, which
    // the dataset cases rely on.
    std::string text = R"({"version":1,"module":"SprayControl","map":"de_dust2","authoringId":")";
    text += kEditorSceneLoadId;
    text += R"("ROOT,"scenarios":[{"id":"arena","name":"arena","playerSpawn":")";
    text += kEditorSceneLoadSpawn;
    text += R"("SCEN,"bots":[{"id":"bot1","hidePosition":")";
    text += kEditorSceneLoadHide;
    text += R"(","peekPosition":")";
    text += kEditorSceneLoadPeek;
    text += R"("PBOT},{"id":"bot2","movement":"replay","replay":"rec_1"RBOT}]}]})";
    // Every placeholder has to go, even with an empty value, or its letters would stay in the
    // JSON. They are filled from front to back, so an extra must not contain the name of a
    // placeholder that is filled later.
    text = EditorSceneLoadReplace(text, "ROOT", root);
    text = EditorSceneLoadReplace(text, "SCEN", scenario);
    text = EditorSceneLoadReplace(text, "PBOT", pointBot);
    return EditorSceneLoadReplace(text, "RBOT", replayBot);
}

// A Sniper scene "arena" with a bounded scenario, a duel point path and a replay path.
std::string EditorSceneLoadSniper(std::string_view root = "", std::string_view scenario = "",
                                  std::string_view pointPath = "",
                                  std::string_view replayPath = "") {
    std::string text = R"({"version":1,"module":"SniperTraining","map":"de_dust2","authoringId":")";
    text += kEditorSceneLoadId;
    text += R"("ROOT,"scenarios":[{"id":"arena","name":"arena","playerSpawn":")";
    text += kEditorSceneLoadSpawn;
    // Adjacent raw literals join into one string. The three boundary points are the ones the
    // Sniper draft is expected to hold, and the scenario placeholder follows the closed boundary
    // object, so extras become its siblings.
    text += R"(","boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":100,"y":0,"z":0},)"
            R"({"x":100,"y":100,"z":0}]}SCEN,"paths":[{"id":"p1","name":"Long","mode":"duel",)"
            R"("weapon":"weapon_awp","points":[")";
    text += kEditorSceneLoadHide;
    text += R"(",")";
    text += kEditorSceneLoadPeek;
    // The second path gives neither name nor mode on purpose: the draft test checks what the load
    // fills in for them. The placeholders here follow a bare true, which is valid JSON again once
    // they are replaced.
    text += R"("],"crouching":truePPATH},{"id":"p2","movement":"replay","replay":"rec_2",)"
            R"("trace":trueRPATH}]}]})";
    text = EditorSceneLoadReplace(text, "ROOT", root);
    text = EditorSceneLoadReplace(text, "SCEN", scenario);
    text = EditorSceneLoadReplace(text, "PPATH", pointPath);
    return EditorSceneLoadReplace(text, "RPATH", replayPath);
}

// A Prefire scene "arena": settings, spawn, identity, `extra` lines, two targets (the first
// crouching) and a guide line of two points.
std::string EditorSceneLoadPrefire(std::string_view extra = "",
                                   std::string_view spawn = kEditorSceneLoadSpawn,
                                   std::string_view secondTarget = "setpos 11 21 95;setang 1 2 0") {
    // The first line holds the bot count and the spawn ratio. 0.600000024 is the float 0.6F
    // written with nine significant digits, so reading it as a float gives exactly 0.6F.
    std::string text = "5 0.600000024\n";
    text += spawn;
    text += "\n# authoringId ";
    text += kEditorSceneLoadId;
    text += "\n";
    // Each extra line must bring its own newline. Without it the first target would run on from
    // the extra and, after a "#" line, become part of that comment.
    text += extra;
    text += "setpos 10 20 94;setang 1 2 0;true\n";
    // The default second target has no crouch segment, so the loaded target shows which crouch
    // value is added when a line is silent about it.
    text += secondTarget;
    text += "\n1 2 3\n4 5 6\n";
    return text;
}

// Draft and error start at their defaults, so after a refusal the draft can be compared with a
// fresh DraftState to show that nothing was written to it.
struct EditorSceneLoadOutcome {
    bool ok = false;
    DraftState draft;
    EditorSceneLoadError error;
};

// The defaults make a builder's scene loadable: "arena" equals its scenario id and the map below
// equals its map member. A case overrides only what it is about. The text may be a temporary
// string, since it lives until the call's full expression ends and the outcome is returned by
// value.
EditorSceneLoadOutcome EditorSceneLoadRun(EditorSceneType type, std::string_view text,
                                          std::string_view file = "arena",
                                          std::uint8_t mode = kDefaultDraftSprayModeId) {
    EditorSceneLoadOutcome outcome;
    const EditorSceneLoadRequest request{text, file, type, "de_dust2", mode};
    outcome.ok = LoadDraftFromScene(request, outcome.draft, outcome.error);
    return outcome;
}

TEST(EditorKitSceneLoadTest, PrefireSetposLine) {
    // The expected pose counts only for accepted lines; the loop does not read it for refused
    // ones.
    struct Case {
        std::string_view line;
        bool ok;
        std::string_view pose;
    };
    const Case cases[] = {
        {"setpos 1 2 3;setang 4 5 6", true, "setpos 1 2 3;setang 4 5 6"},
        // A crouch segment and a comment go; the kept text is trimmed, spelling unchanged.
        {"\t SETPOS 1 2 3 ; setang 4 5 6 ;true # note", true, "SETPOS 1 2 3 ; setang 4 5 6"},
        {"setpos 1 2 3;setang 4 5 6;false", true, "setpos 1 2 3;setang 4 5 6"},
        // The legacy six numbers, a crouch value after the setang numbers, no ";", a comment
        // line, a bare word and a broken number.
        {"1 2 3 4 5 6", false, ""},
        {"1 2 3 4 5 6 true", false, ""},
        {"setpos 1 2 3;setang 4 5 6 true", false, ""},
        {"setpos 1 2 3", false, ""},
        {"# setpos 1 2 3;setang 4 5 6", false, ""},
        {"setpos", false, ""},
        {"setpos 1 2 x;setang 4 5 6", false, ""},
    };
    for (const Case& c : cases) {
        // The sentinel shows that a refused line leaves the caller's pose as it was, which an
        // empty start value could not tell apart from a cleared one.
        std::string pose = "untouched";
        std::string error;
        EXPECT_EQ(ParsePrefireSetposLine(c.line, pose, error), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(pose, c.pose) << c.line;
        } else {
            EXPECT_EQ(pose, "untouched") << c.line;
            EXPECT_FALSE(error.empty()) << c.line;
        }
    }
}

// Covers the Prefire members that travel in "#" lines as well as the positional ones: origin, bot
// model and identity come from comments, the rest from the order of the lines.
TEST(EditorKitSceneLoadTest, PrefireSceneBecomesTheDraft) {
    const EditorSceneLoadOutcome loaded = EditorSceneLoadRun(
        EditorSceneType::kPrefire,
        EditorSceneLoadPrefire("# sourceSceneId lib/Hold A 1\n# sourceSceneName Hold A\n"
                               "# botModel CT\n"));
    // Stops here on a refusal, printing the error key and argument, because each check below would
    // otherwise fail against an empty draft and hide the cause.
    ASSERT_TRUE(loaded.ok) << loaded.error.text.key << " " << loaded.error.argument;
    const DraftState& draft = loaded.draft;
    EXPECT_EQ(draft.sceneType, EditorSceneType::kPrefire);
    EXPECT_EQ(draft.map, "de_dust2");
    EXPECT_EQ(draft.savedFileName, "arena");
    // The scene has no scene name line, so the display name falls back to the name of the file.
    EXPECT_EQ(draft.savedDisplayName, "arena");
    EXPECT_EQ(draft.authoringId, kEditorSceneLoadId);
    // The source id and name contain blanks, so the value has to run to the end of its line and
    // not stop at the first word.
    EXPECT_EQ(draft.originId, "lib/Hold A 1");
    EXPECT_EQ(draft.originName, "Hold A");
    EXPECT_EQ(draft.playerSpawn, kEditorSceneLoadSpawn);
    // The draft states the crouch value of each target. The first keeps its ";true"; the second,
    // written as "setpos 11 21 95;setang 1 2 0", gains ";false".
    EXPECT_EQ(draft.prefireTargets,
              (std::vector<std::string>{"setpos 10 20 94;setang 1 2 0;true",
                                        "setpos 11 21 95;setang 1 2 0;false"}));
    EXPECT_EQ(draft.prefireBotCount, 5U);
    // An exact float comparison is sound here because the text holds enough digits to give back
    // the same float.
    EXPECT_EQ(draft.prefireSpawnRatio, 0.6F);
    // Comparing with a filled optional makes an unset bot model fail the check too.
    EXPECT_EQ(draft.botModel, std::optional<std::uint8_t>(kBotModelCt));
    EXPECT_EQ(draft.guideLine, (std::vector<ScenePoint>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(EditorKitSceneLoadTest, SprayAndSniperScenesBecomeTheDraft) {
    // The extras set an explicit transfer dataset, an origin, a bot model and, for the point group
    // only, a weapon and crouching, so the replay group shows the values left when these are
    // absent.
    const EditorSceneLoadOutcome spray = EditorSceneLoadRun(
        EditorSceneType::kSpray,
        EditorSceneLoadSpray(R"(,"dataset":"transfer","origin":{"id":"lib 7","name":"Mid"})",
                             R"(,"botModel":"T")", R"(,"weapon":"weapon_ak47","crouching":true)"));
    ASSERT_TRUE(spray.ok) << spray.error.text.key << " " << spray.error.argument;
    EXPECT_EQ(spray.draft.originId, "lib 7");
    EXPECT_EQ(spray.draft.originName, "Mid");
    // The scene text gives no secondary weapon, so this is the value a draft has when the file is
    // silent.
    EXPECT_EQ(spray.draft.playerSecondaryWeapon, "weapon_deagle");
    EXPECT_EQ(spray.draft.botModel, std::optional<std::uint8_t>(kBotModelT));
    // Must be an ASSERT: the lines below index both groups, and a shorter vector would be read out
    // of bounds.
    ASSERT_EQ(spray.draft.sprayBots.size(), 2U);
    EXPECT_EQ(spray.draft.sprayBots[0],
              (DraftSprayBot{"bot1", std::string(kEditorSceneLoadHide),
                             std::string(kEditorSceneLoadPeek), "weapon_ak47", "", true}));
    // A replay group carries only its id and replay name; poses and weapon stay empty and
    // crouching stays false.
    EXPECT_EQ(spray.draft.sprayBots[1], (DraftSprayBot{"bot2", "", "", "", "rec_1", false}));

    const EditorSceneLoadOutcome sniper =
        EditorSceneLoadRun(EditorSceneType::kSniper, EditorSceneLoadSniper());
    ASSERT_TRUE(sniper.ok) << sniper.error.text.key << " " << sniper.error.argument;
    EXPECT_EQ(sniper.draft.boundary,
              (std::vector<ScenePoint>{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}));
    ASSERT_EQ(sniper.draft.sniperPaths.size(), 2U);
    const DraftSniperPath& point = sniper.draft.sniperPaths[0];
    EXPECT_EQ(point.id, "p1");
    EXPECT_EQ(point.name, "Long");
    EXPECT_EQ(point.mode, "duel");
    // The first path has no movement member, so "points" is what the load derives for a path given
    // by poses.
    EXPECT_EQ(point.movement, "points");
    EXPECT_EQ(point.weapon, "weapon_awp");
    EXPECT_TRUE(point.crouching);
    // A point path that loads with both poses counts as having its end captured; the replay path
    // below, which has no poses, does not.
    EXPECT_TRUE(point.endCaptured);
    EXPECT_EQ(point.points, (std::vector<std::string>{std::string(kEditorSceneLoadHide),
                                                      std::string(kEditorSceneLoadPeek)}));
    const DraftSniperPath& replay = sniper.draft.sniperPaths[1];
    EXPECT_EQ(replay.movement, "replay");
    EXPECT_EQ(replay.replay, "rec_2");
    // With no name in the file the path takes its id as name, and with no mode it becomes "cross".
    EXPECT_EQ(replay.name, "p2");
    EXPECT_EQ(replay.mode, "cross");
    EXPECT_TRUE(replay.trace);
    EXPECT_FALSE(replay.endCaptured);
}

TEST(EditorKitSceneLoadTest, WhatLoadsIsWrittenBackAndLoadsAgainUnchanged) {
    // Formats the built-in fallback sentence of a text and ignores its key, so the serializer
    // needs no translation tables in this test.
    const EditorTextSource texts = [](const EditorText& text,
                                      std::span<const std::string_view> arguments) {
        return FormatEditorFallback(text.fallback, arguments);
    };
    // One scene for each format. The origin is covered in both the Prefire and the Spray scene,
    // and the two bot models are split between them.
    const struct {
        EditorSceneType type;
        std::string text;
    } scenes[] = {
        {EditorSceneType::kPrefire,
         EditorSceneLoadPrefire("# sourceSceneId lib/Hold A 1\n# sourceSceneName Hold A\n"
                                "# botModel T\n")},
        {EditorSceneType::kSpray,
         EditorSceneLoadSpray(R"(,"origin":{"id":"lib 7","name":"Mid"})", R"(,"botModel":"CT")",
                              R"(,"weapon":"weapon_ak47","crouching":true)")},
        {EditorSceneType::kSniper, EditorSceneLoadSniper()},
    };
    for (const auto& scene : scenes) {
        const EditorSceneLoadOutcome first = EditorSceneLoadRun(scene.type, scene.text);
        ASSERT_TRUE(first.ok) << first.error.text.key << " " << first.error.argument;
        std::string written;
        std::string error;
        // The names and the id come from the first draft, so the written scene keeps its identity.
        // It has to, because the second load again asks for the file "arena".
        ASSERT_TRUE(SerializeDraft(first.draft, first.draft.savedFileName,
                                   first.draft.savedDisplayName, first.draft.authoringId, texts,
                                   written, error))
            << error;
        const EditorSceneLoadOutcome again = EditorSceneLoadRun(scene.type, written);
        ASSERT_TRUE(again.ok) << again.error.text.key << " " << again.error.argument << "\n"
                              << written;
        // Compares whole drafts and not the texts: the writer may order or format members
        // differently, but a value lost or altered on the way shows up. The written text is
        // printed to help find it.
        EXPECT_EQ(again.draft, first.draft) << written;
    }
}

// A refusal must give the right reason, not merely fail, so each case pins the error key. It
// matters which check comes first, since a scene can break several rules at once.
TEST(EditorKitSceneLoadTest, RefusalsNameUnsupportedMismatchOrTheIdentity) {
    const std::uint8_t expert = static_cast<std::uint8_t>(spray::SprayMode::kExpert);
    const std::string longId(257, 'a');
    // The text is an owning string because many cases are put together at run time. File and mode
    // have defaults, so only the cases about identity or mode state them.
    struct Case {
        const char* what;
        EditorSceneType type;
        std::string text;
        std::string_view key;  // empty: an outside sentence
        std::string_view file = "arena";
        std::uint8_t mode = kDefaultDraftSprayModeId;
    };
    constexpr std::string_view kU = kLoadUnsupportedText.key;
    constexpr std::string_view kM = kLoadMismatchText.key;
    constexpr EditorSceneType kSpray = EditorSceneType::kSpray;
    constexpr EditorSceneType kSniper = EditorSceneType::kSniper;
    constexpr EditorSceneType kPrefire = EditorSceneType::kPrefire;
    const Case cases[] = {
        // Members the editor does not model, or given twice.
        {"unknown root member", kSpray, EditorSceneLoadSpray(R"(,"note":1)"), kU},
        {"doubled root member", kSpray, EditorSceneLoadSpray(R"(,"version":1)"), kU},
        {"Spray guide line", kSpray,
         EditorSceneLoadSpray("",
                              R"(,"editorGuideLine":[{"x":0,"y":0,"z":0},{"x":1,"y":1,"z":0}])"),
         kU},
        {"Spray scenario boundary", kSpray,
         EditorSceneLoadSpray("", R"(,"boundary":{"type":"polygon","points":[]})"), kU},
        {"unknown bot member", kSpray, EditorSceneLoadSpray("", "", R"(,"speed":2)"), kU},
        {"replay group with a peek", kSpray,
         EditorSceneLoadSpray("", "", "", R"(,"peekPosition":"setpos 1 2 3;setang 0 0 0")"), kU},
        {"point group with a replay", kSpray, EditorSceneLoadSpray("", "", R"(,"replay":"r")"), kU},
        {"Sniper dataset", kSniper, EditorSceneLoadSniper(R"(,"dataset":"transfer")"), kU},
        {"Sniper guide line", kSniper,
         EditorSceneLoadSniper("",
                               R"(,"editorGuideLine":[{"x":0,"y":0,"z":0},{"x":1,"y":1,"z":0}])"),
         kU},
        {"scenario boundary member besides type and points", kSniper,
         EditorSceneLoadReplace(EditorSceneLoadSniper(), R"("type":"polygon",)",
                                R"("type":"polygon","color":1,)"),
         kU},
        {"path boundary member besides type and points", kSniper,
         EditorSceneLoadSniper("", "", R"(,"boundary":{"type":"polygon","points":[],"color":1})"),
         kU},
        {"replay path with points", kSniper,
         EditorSceneLoadSniper("", "", "", R"(,"points":["a","b"])"), kU},
        {"version 2", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), R"("version":1)", R"("version":2)"), kU},
        // The origin.
        {"origin without name", kSpray, EditorSceneLoadSpray(R"(,"origin":{"id":"x"})"), kU},
        {"origin id with a control byte", kSpray,
         EditorSceneLoadSpray(R"(,"origin":{"id":"a\u0001","name":"n"})"), kU},
        {"origin id of 257 bytes", kSpray,
         EditorSceneLoadSpray(R"(,"origin":{"id":")" + longId + R"(","name":"n"})"), kU},
        {"origin name of 1025 bytes", kSpray,
         EditorSceneLoadSpray(R"(,"origin":{"id":"x","name":")" + std::string(1025, 'n') + R"("})"),
         kU},
        // Ids and replay names that could not name a file or a marker.
        {"Spray bot id with a dot", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), R"("id":"bot1")", R"("id":"bot.1")"), kU},
        {"Spray bot id of a device", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), R"("id":"bot1")", R"("id":"con")"), kU},
        {"doubled Spray bot id", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), R"("id":"bot2")", R"("id":"bot1")"), kU},
        {"Spray replay name with a blank", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), "rec_1", "rec 1"), kU},
        {"Sniper path id with a blank", kSniper,
         EditorSceneLoadReplace(EditorSceneLoadSniper(), R"("id":"p1")", R"("id":"p 1")"), kU},
        {"Sniper replay name of a device", kSniper,
         EditorSceneLoadReplace(EditorSceneLoadSniper(), "rec_2", "nul"), kU},
        // Another map, dataset, scenario id.
        {"Spray of another dataset", kSpray, EditorSceneLoadSpray(R"(,"dataset":"expert")"), kM},
        {"Spray without dataset for a limited mode", kSpray, EditorSceneLoadSpray(), kM, "arena",
         expert},
        // The reader's own refusal of another map comes first.
        {"Spray scene of another map", kSpray,
         EditorSceneLoadReplace(EditorSceneLoadSpray(), "de_dust2", "de_mirage"), ""},
        {"scenario id other than the file", kSniper,
         EditorSceneLoadReplace(EditorSceneLoadSniper(), R"("id":"arena")", R"("id":"arena2")"),
         kM},
        // The identity: a file renamed on disk.
        {"file renamed on disk", kSpray, EditorSceneLoadSpray(), kInvalidDraftText.key, "arena_2"},
        {"scene name the reader takes in another spelling", kPrefire,
         EditorSceneLoadPrefire("#SCENENAME Arena\n"), kInvalidDraftText.key},
        // Prefire.
        {"legacy target line", kPrefire,
         EditorSceneLoadPrefire("", kEditorSceneLoadSpawn, "11 21 31 1 2 0"), kU},
        {"crouch value after the setang numbers", kPrefire,
         EditorSceneLoadPrefire("", kEditorSceneLoadSpawn, "setpos 11 21 95;setang 1 2 0 true"),
         kU},
        {"crouching start pose", kPrefire,
         EditorSceneLoadPrefire("", "setpos 1 2 67;setang 0 90 0;true"), kU},
        {"legacy start pose", kPrefire, EditorSceneLoadPrefire("", "1 2 3 0 90 0"), kU},
        {"source id of 257 bytes", kPrefire,
         EditorSceneLoadPrefire("# sourceSceneId " + longId + "\n# sourceSceneName n\n"), kU},
        {"source name with a control byte", kPrefire,
         EditorSceneLoadPrefire("# sourceSceneId x\n# sourceSceneName a\x03"
                                "b\n"),
         kU},
        {"source name of 1025 bytes", kPrefire,
         EditorSceneLoadPrefire("# sourceSceneId x\n# sourceSceneName " + std::string(1025, 'n') +
                                "\n"),
         kU},
        {"source name without its id", kPrefire,
         EditorSceneLoadPrefire("# sourceSceneName Hold A\n"), kU},
        {"Prefire reader refusal", kPrefire,
         EditorSceneLoadReplace(EditorSceneLoadPrefire(), "5 0.600000024", "99 0.5"), ""},
        // A text that is no JSON states no identity either.
        {"JSON syntax", kSpray, EditorSceneLoadSpray() + "}", kInvalidDraftText.key},
    };
    // Uses EXPECT throughout, so one failing case does not hide the ones after it; the label tells
    // them apart.
    for (const Case& c : cases) {
        const EditorSceneLoadOutcome outcome = EditorSceneLoadRun(c.type, c.text, c.file, c.mode);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.error.text.key, c.key) << c.what << ": " << outcome.error.argument;
        // A refused scene must leave the draft at its defaults, even when the fault sits near the
        // end of the file and earlier members were already read.
        EXPECT_EQ(outcome.draft, DraftState{}) << c.what;
        // An empty key means the sentence was made elsewhere, for example by the scene reader, and
        // is handed on in the argument. That argument must then not be empty, or the user would
        // get no reason.
        if (c.key.empty()) {
            EXPECT_FALSE(outcome.error.argument.empty()) << c.what;
        }
    }
    // For a renamed file the argument is the name that was asked for, "arena_2", not the scenario
    // id "arena" inside the scene.
    EXPECT_EQ(EditorSceneLoadRun(kSpray, EditorSceneLoadSpray(), "arena_2").error.argument,
              "arena_2");
}

TEST(EditorKitSceneLoadTest, DatasetRulesOfSprayModes) {
    // Without "dataset" only a transfer draft loads the scene.
    EXPECT_TRUE(EditorSceneLoadRun(EditorSceneType::kSpray, EditorSceneLoadSpray()).ok);
    // A static peek mode ("normal", three groups of peek poses) refuses a hide pose.
    const std::uint8_t normal = static_cast<std::uint8_t>(spray::SprayMode::kNormal);
    // Written by hand because the Spray builder always adds a hide pose and a replay group. It
    // also omits the module and the scenario's name, and the load below still has to succeed.
    std::string three = R"({"version":1,"map":"de_dust2","authoringId":")";
    three += kEditorSceneLoadId;
    three += R"(","dataset":"normal","scenarios":[{"id":"arena","playerSpawn":")";
    three += kEditorSceneLoadSpawn;
    three += R"(","bots":[)";
    // Adds the groups b1, b2 and b3; the comma goes before the second and third only, which keeps
    // the array valid JSON.
    for (int i = 1; i <= 3; ++i) {
        three += std::string(i > 1 ? "," : "") + R"({"id":"b)" + std::to_string(i) +
                 R"(","peekPosition":")" + std::string(kEditorSceneLoadPeek) + R"("})";
    }
    // Closes, in order, the bots array, the scenario, the scenarios array and the root.
    three += "]}]}";
    const EditorSceneLoadOutcome peekOnly =
        EditorSceneLoadRun(EditorSceneType::kSpray, three, "arena", normal);
    ASSERT_TRUE(peekOnly.ok) << peekOnly.error.text.key << " " << peekOnly.error.argument;
    EXPECT_EQ(peekOnly.draft.sprayBots[2].hidePosition, "");
    EXPECT_EQ(peekOnly.draft.sprayBots[2].peekPosition, kEditorSceneLoadPeek);
    // Gives only the first group a hide pose, so a single offending group is enough to refuse the
    // scene. The marker includes the comma after the id, and the replacement puts it back after
    // the new member.
    const std::string withHide = EditorSceneLoadReplace(
        three, R"({"id":"b1",)", R"({"id":"b1","hidePosition":"setpos 1 2 3;setang 0 0 0",)");
    // The dataset still matches the mode, so the refusal is "unsupported" and not "mismatch".
    EXPECT_EQ(EditorSceneLoadRun(EditorSceneType::kSpray, withHide, "arena", normal).error.text.key,
              kLoadUnsupportedText.key);
}

TEST(EditorKitSceneLoadTest, ListEntries) {
    // Takes the name as raw JSON, quotes included, so that the same helper can also write the
    // number 7 where a string belongs.
    auto json = [](std::string_view name) {
        return std::string(R"({"scenarios":[{"id":"x","name":)") + std::string(name) + "}]}";
    };
    struct Case {
        const char* what;
        std::string_view file;
        std::string text;
        bool prefire;
        std::string_view entry;
    };
    // The display name is shown, with the file in brackets, only if it leads back to that file:
    // "Arena#2" belongs to "arena_2", so the entry is "Arena#2 (arena_2)". Otherwise the file name
    // stands alone. That covers a name that adds nothing, one that belongs elsewhere, and a file
    // that can't be read properly, even if, as in "Hold#3", the name itself would fit.
    const Case cases[] = {
        {"numbered display name", "arena_2", json(R"("Arena#2")"), false, "Arena#2 (arena_2)"},
        {"display name equal to the file", "arena", json(R"("arena")"), false, "arena"},
        {"display name of another file", "arena", json(R"("other")"), false, "arena"},
        {"display name no reference", "arena", json(R"("Are na!")"), false, "arena"},
        {"non-string name", "arena", json("7"), false, "arena"},
        {"two scenarios", "arena_2", R"({"scenarios":[{"name":"Arena#2"},{"name":"Arena#2"}]})",
         false, "arena_2"},
        {"unreadable file", "arena_2", "", false, "arena_2"},
        {"Prefire scene name", "hold_3",
         "5 0.5\nsetpos 1 2 3;setang 0 0 0\n# sceneName Hold#3\nsetpos 1 2 3;setang 0 0 0\n", true,
         "Hold#3 (hold_3)"},
        {"broken Prefire text", "hold_3", "# sceneName Hold#3\n", true, "hold_3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListEntryText(c.file, c.text, c.prefire), c.entry) << c.what;
    }
}

TEST(EditorKitSceneLoadTest, ListLinesStayWithin160Characters) {
    // 40 names of 20 characters: several lines, none above the limit, every name once, in order.
    std::vector<std::string> names;
    // Counting from 10 keeps the number at two digits, so each name has 18 + 2 = 20 characters.
    // Seven names with their separators take 7 * 20 + 6 * 2 = 152 characters; an eighth would make
    // 174 and pass the limit.
    for (int i = 0; i < 40; ++i) {
        std::string name = "scene_name_number_" + std::to_string(10 + i);
        names.push_back(name);
    }
    const std::vector<std::string> lines = ListLines(names);
    EXPECT_GT(lines.size(), 1U);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), kEditorListLineLimit) << line;
        // Puts the separator back between lines, which works only if a line neither starts nor
        // ends with one.
        joined += joined.empty() ? line : ", " + line;
    }
    std::string expected;
    for (const std::string& name : names) {
        expected += expected.empty() ? name : ", " + name;
    }
    // One comparison catches a name that was lost, repeated, cut or moved across a line break.
    EXPECT_EQ(joined, expected);

    // Exactly 160 shares a line; one more starts the next; entries of 131 stand alone.
    const std::string a79(79, 'a');
    const std::string b80(80, 'b');
    // The separator counts towards the limit: 79 + 2 + 79 = 160 still fits, while 80 + 2 + 79 =
    // 161 in the next check does not.
    EXPECT_EQ(ListLines(std::vector<std::string>{a79, a79}).size(), 1U);
    EXPECT_EQ(ListLines(std::vector<std::string>{b80, a79}).size(), 2U);
    const std::string longest(131, 'c');
    // Two of these would need 131 + 2 + 131 = 264 characters, so each gets its own line.
    EXPECT_EQ(ListLines(std::vector<std::string>{longest, longest, longest}).size(), 3U);
    // No names give no lines at all, not a single empty one.
    EXPECT_TRUE(ListLines(std::vector<std::string>{}).empty());
}

}  // namespace
}  // namespace vorelix::dev
