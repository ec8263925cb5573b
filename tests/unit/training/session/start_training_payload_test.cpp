// The start payload: every refusal by its exact sentence (and the target left as it was) and
// the member it concerns, what an accepted payload holds, the text "training-started" is written
// as, the canonical map name and the refusal codes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "training/session/start_training_payload.h"

namespace vorelix::training {
namespace {

// A valid payload with `extra` members after module and map.
std::string With(std::string_view extra, std::string_view module = "Nades") {
    std::string text = "{\"module\":\"";
    // Both arguments go in as raw text, so the caller writes the quotes and escapes. An extra of
    // "round":2 yields {"module":"Nades","map":"de_mirage","round":2}.
    text.append(module).append("\",\"map\":\"de_mirage\"");
    if (!extra.empty()) {
        text.append(",").append(extra);
    }
    return text + "}";
}

// Returns the parsed payload and records a test failure if the text is refused. The checks are
// EXPECT and not ASSERT because a fatal gtest assertion cannot be used in a function that returns
// a value. error starts as "stale" to prove that a successful Parse clears it.
StartTrainingPayload MustParse(std::string_view text) {
    StartTrainingPayload payload;
    std::string error = "stale";
    EXPECT_TRUE(StartTrainingPayload::Parse(text, payload, error)) << text << ": " << error;
    EXPECT_EQ(error, "");
    return payload;
}

TEST(StartTrainingPayloadTest, RefusesBadInputWithItsSentenceAndKeepsTheTarget) {
    // One more than the 256 characters that AcceptsTheEdgesOfEveryRule shows to be allowed.
    const std::string longText(257, 'a');
    struct Case {
        std::string text;
        std::string_view error;
    };
    // Many rows sit one step past a limit: 65 characters for the module, 129 for the map, 17 for
    // the locale, 257 for source, 0 and 1001 for round, 19 for botWeapon. Others give a wrong
    // type, an empty string or a character that is not allowed. sprayMode depends on the module:
    // "expert" is refused for Nades, and "Expert" even for SprayControl, as case counts. The
    // reading order is Parse's own and not that of the text: with "round":0,"source":5 the refusal
    // names source, although round stands first.
    const Case cases[] = {
        {"", "start-training payload must be a JSON object."},
        {" \n\t ", "start-training payload must be a JSON object."},
        {"[{\"module\":\"Nades\",\"map\":\"de_mirage\"}]",
         "start-training payload must be a JSON object."},
        {"{\"module\":\"Nades\",\"map\":\"de_mirage\"",
         "start-training payload must be a JSON object."},
        {"{\"map\":\"de_mirage\"}", "start-training requires string property 'module'."},
        {"{\"module\":\"\",\"map\":\"de_mirage\"}",
         "start-training requires string property 'module'."},
        {"{\"module\":null,\"map\":\"de_mirage\"}",
         "start-training requires string property 'module'."},
        {"{\"module\":7,\"map\":\"de_mirage\"}",
         "start-training requires string property 'module'."},
        {"{\"module\":\"Nades\"}", "start-training requires string property 'map'."},
        {"{\"module\":\"Na!des\",\"map\":\"de_mirage\"}",
         "start-training module contains unsupported characters or length."},
        {"{\"module\":\"" + std::string(65, 'M') + "\",\"map\":\"de_mirage\"}",
         "start-training module contains unsupported characters or length."},
        {"{\"module\":\"Nades\",\"map\":\"/de_mirage\"}",
         "start-training map contains unsupported characters or length."},
        {"{\"module\":\"Nades\",\"map\":\"workshop/123/\"}",
         "start-training map contains unsupported characters or length."},
        {"{\"module\":\"Nades\",\"map\":\"de_mirage.bsp\"}",
         "start-training map contains unsupported characters or length."},
        {"{\"module\":\"Nades\",\"map\":\"" + std::string(129, 'm') + "\"}",
         "start-training map contains unsupported characters or length."},
        {With("\"locale\":5"), "start-training locale must be a string or null."},
        {With("\"locale\":\"\""), "start-training locale is invalid."},
        {With("\"locale\":\"zh_CN\""), "start-training locale is invalid."},
        {With("\"locale\":\"abcdefghijklmnopq\""), "start-training locale is invalid."},
        {With("\"source\":\"" + longText + "\""),
         "start-training property 'source' must be a bounded non-empty string or null."},
        {With("\"source\":\"a\\tb\""),
         "start-training property 'source' must be a bounded non-empty string or null."},
        {With("\"source\":\"a\\u007fb\""),
         "start-training property 'source' must be a bounded non-empty string or null."},
        {With("\"targetId\":\"\""),
         "start-training property 'targetId' must be a bounded non-empty string or null."},
        {With("\"matchMapId\":3"),
         "start-training property 'matchMapId' must be a bounded non-empty string or null."},
        {With("\"scenarioId\":false"),
         "start-training property 'scenarioId' must be a bounded non-empty string or null."},
        {With("\"bookmarked\":\"true\""),
         "start-training property 'bookmarked' must be a boolean or null."},
        {With("\"autoPractice\":1"),
         "start-training property 'autoPractice' must be a boolean or null."},
        {With("\"round\":0"), "start-training property 'round' is outside its supported range."},
        {With("\"round\":1001"), "start-training property 'round' is outside its supported range."},
        {With("\"round\":\"3\""),
         "start-training property 'round' is outside its supported range."},
        {With("\"round\":2.5"), "start-training property 'round' is outside its supported range."},
        {With("\"trainingMode\":2"),
         "start-training property 'trainingMode' is outside its supported range."},
        {With("\"playerRule\":-1"),
         "start-training property 'playerRule' is outside its supported range."},
        {With("\"playerRule\":1,\"difficulty\":9"),
         "start-training property 'difficulty' is outside its supported range."},
        {With("\"botAiDifficulty\":4"),
         "start-training property 'botAiDifficulty' is outside its supported range."},
        {With("\"botWeapon\":19"),
         "start-training property 'botWeapon' is outside its supported range."},
        {With("\"sprayMode\":\"expert\""), "start-training sprayMode is invalid for this module."},
        {With("\"sprayMode\":\"Expert\"", "SprayControl"),
         "start-training sprayMode is invalid for this module."},
        {With("\"scenarioSource\":\"Official\""),
         "start-training scenarioSource must be official or local."},
        // The first failure in reading order is the one reported.
        {With("\"round\":0,\"source\":5"),
         "start-training property 'source' must be a bounded non-empty string or null."},
        {With("\"sprayMode\":\"expert\",\"autoPractice\":3"),
         "start-training property 'autoPractice' must be a boolean or null."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartTrainingPayload target;
        // Values that differ from the defaults, so that both a write and a reset of the target on
        // refusal would show.
        target.module = "PreAim";
        target.round = 7;
        const StartTrainingPayload before = target;
        std::string error;
        EXPECT_FALSE(StartTrainingPayload::Parse(c.text, target, error));
        EXPECT_EQ(error, c.error);
        // Compares the whole payload, so a member read before the failing one must not have
        // reached the target either.
        EXPECT_EQ(target, before);
    }
}

// The status carries Parse's very sentence and the member it concerns, which the sentence alone
// does not always name.
TEST(StartTrainingPayloadTest, ReadNamesTheMemberOfEachRefusal) {
    // field is empty where the text is not an object at all, as no member is to blame. Missing,
    // null, mistyped and malformed members are all named by their key. For
    // "playerRule":1,"difficulty":9 the name is difficulty: it is checked although playerRule is
    // given.
    const struct {
        std::string text;
        std::string_view field;
    } cases[] = {
        {"[1]", ""},
        {"{\"map\":\"de_mirage\"}", "module"},
        {"{\"module\":\"Nades\",\"map\":null}", "map"},
        {"{\"module\":\"Na des\",\"map\":\"de_mirage\"}", "module"},
        {"{\"module\":\"Nades\",\"map\":\"de_mirage.bsp\"}", "map"},
        {With("\"locale\":5"), "locale"},
        {With("\"locale\":\"zh_CN\""), "locale"},
        {With("\"round\":0,\"source\":5"), "source"},
        {With("\"playerRule\":1,\"difficulty\":9"), "difficulty"},
        {With("\"botWeapon\":19"), "botWeapon"},
        {With("\"sprayMode\":\"expert\",\"autoPractice\":3"), "autoPractice"},
        {With("\"sprayMode\":\"expert\""), "sprayMode"},
        {With("\"scenarioSource\":\"Official\""), "scenarioSource"},
        {With("\"scenarioId\":false"), "scenarioId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StartTrainingPayload target;
        target.round = 7;
        const runtime::Status status = StartTrainingPayload::Read(c.text, target);
        ASSERT_FALSE(status.IsOk());
        EXPECT_EQ(status.Kind(), runtime::StatusKind::kMalformed);
        EXPECT_EQ(status.Field(), c.field);
        std::string error;
        // Parse on the same text has to give the very message that Read carries, which keeps the
        // two entry points in step.
        EXPECT_FALSE(StartTrainingPayload::Parse(c.text, target, error));
        EXPECT_EQ(status.Message(), error);
        // Checked after both calls, so neither Read nor Parse has touched the target on refusal.
        EXPECT_EQ(target.round, 7);
    }
    StartTrainingPayload target;
    // The success path through Read: an accepted text leaves the field empty and does reach the
    // target.
    const runtime::Status accepted = StartTrainingPayload::Read(With("\"round\":2"), target);
    EXPECT_TRUE(accepted.IsOk());
    EXPECT_EQ(accepted.Field(), "");
    EXPECT_EQ(target.round, 2);
}

TEST(StartTrainingPayloadTest, AcceptsTheEdgesOfEveryRule) {
    struct Case {
        std::string text;
        void (*check)(const StartTrainingPayload&);
    };
    // The rows show what is let through at the limits: 1000 for round, 256 characters for source,
    // 18 for botWeapon. null counts as absent, so a null locale gives "en" and a null round stays
    // unset. difficulty is another key for playerRule: alone, 3 becomes playerRule 3; next to
    // playerRule it loses whatever the order in the text, even against 0, as
    // "playerRule":0,"difficulty":5 gives 0. A member with an unknown key is passed over.
    const Case cases[] = {
        {" \r\n\t{\"module\":\"Nades\",\"map\":\"de_mirage\"}\n ",
         [](const StartTrainingPayload& p) {
             EXPECT_EQ(p.module, "Nades");
             EXPECT_EQ(p.map, "de_mirage");
             EXPECT_EQ(p.locale, "en");
             // The operands are optionals, so this tests presence and not value; a bookmarked of
             // false would count as set.
             EXPECT_FALSE(p.source || p.round || p.playerRule || p.bookmarked);
         }},
        {"{\"module\":\"Nades\",\"map\":\"workshop/3070/de_test\"}",
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.map, "workshop/3070/de_test"); }},
        {With("\"locale\":null"), [](const StartTrainingPayload& p) { EXPECT_EQ(p.locale, "en"); }},
        {With("\"locale\":\"zh-CN\""),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.locale, "zh-CN"); }},
        {With("\"round\":1000"), [](const StartTrainingPayload& p) { EXPECT_EQ(p.round, 1000); }},
        {With("\"round\":null,\"source\":null"),
         [](const StartTrainingPayload& p) { EXPECT_FALSE(p.round || p.source); }},
        {With("\"source\":\"" + std::string(256, 's') + "\""),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.source->size(), 256U); }},
        {With("\"source\":\"caf\\u00e9 \xE2\x82\xAC\""),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.source, "caf\xC3\xA9 \xE2\x82\xAC"); }},
        {With("\"sprayMode\":\"expert\"", "SprayControl"),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.sprayMode, "expert"); }},
        {With("\"scenarioSource\":\"local\""),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.scenarioSource, "local"); }},
        {With("\"difficulty\":3"),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.playerRule, 3); }},
        {With("\"difficulty\":3,\"playerRule\":1"),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.playerRule, 1); }},
        {With("\"playerRule\":0,\"difficulty\":5"),
         [](const StartTrainingPayload& p) { EXPECT_EQ(p.playerRule, 0); }},
        {With("\"bookmarked\":false,\"autoPractice\":true,\"trainingMode\":1,"
              "\"botAiDifficulty\":3,\"botWeapon\":18,\"targetId\":\"t\",\"matchMapId\":\"m\","
              "\"scenarioId\":\"s\",\"unknown\":{\"x\":1}"),
         [](const StartTrainingPayload& p) {
             // An absent optional does not equal false, so this also proves that the member was
             // stored.
             EXPECT_EQ(p.bookmarked, false);
             EXPECT_EQ(p.autoPractice, true);
             EXPECT_EQ(p.trainingMode, 1);
             EXPECT_EQ(p.botAiDifficulty, 3);
             EXPECT_EQ(p.botWeapon, 18);
             EXPECT_EQ(p.targetId, "t");
             EXPECT_EQ(p.matchMapId, "m");
             EXPECT_EQ(p.scenarioId, "s");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(MustParse(c.text));
    }
}

TEST(StartTrainingPayloadTest, ParseReplacesTheWholeTarget) {
    StartTrainingPayload target;
    // None of these members is in the text parsed below, so each must fall back to its default.
    target.source = "old";
    target.scenarioName = "kept by nobody";
    target.editorPreview = true;
    std::string error = "stale";
    ASSERT_TRUE(StartTrainingPayload::Parse(With("\"round\":2"), target, error));
    // Starts from the defaults, locale "en" included, and sets just what the text holds; the
    // comparison then finds a leftover in any member.
    StartTrainingPayload expected;
    expected.module = "Nades";
    expected.map = "de_mirage";
    expected.round = 2;
    EXPECT_EQ(target, expected);
    EXPECT_EQ(error, "");
}

TEST(StartTrainingPayloadTest, WritesTheMembersInTheirOrderWithoutWhiteSpace) {
    // round is the only optional member set and the only one written, while locale appears with
    // its default though nothing set it.
    StartTrainingPayload minimal;
    minimal.module = "Nades";
    minimal.map = "de_mirage";
    minimal.round = 3;
    EXPECT_EQ(StartTrainingPayload::WriteJson(minimal),
              R"({"module":"Nades","map":"de_mirage","locale":"en","round":3})");

    // Sets also the members that must not be written: scenarioSource, editorPreview and
    // editorSceneDirectory are missing from the expected text.
    StartTrainingPayload full;
    full.module = "SprayControl";
    full.map = "de_dust2";
    full.locale = "zh-CN";
    full.source = "desk";
    full.scenarioSource = "local";
    // The quote here, the line break in scenarioName and the backslash in playerName must each
    // come out as a JSON escape.
    full.targetId = "t\"1";
    full.matchMapId = "m1";
    full.bookmarked = true;
    full.round = 12;
    // Zero here and false in autoPractice are set values and have to be written, unlike an
    // optional that was never set.
    full.trainingMode = 0;
    full.sprayMode = "expert";
    full.playerRule = 2;
    full.botAiDifficulty = 1;
    full.botWeapon = 18;
    full.autoPractice = false;
    full.scenarioId = "s1";
    full.scenarioName = "Long\nA";
    full.scenarioNumber = -4;
    full.scenarioCount = 9;
    full.flowState = "running";
    full.playerName = "P\\1";
    full.editorPreview = true;
    full.editorSceneDirectory = "/scenes";
    // The status has to exist before its members are assigned through the arrow. Five of its
    // members are set, and just those five appear in the text.
    full.botStatus = TrainingBotStatus{};
    full.botStatus->desiredCount = 5;
    full.botStatus->shootUnlockedCount = 0;
    full.botStatus->provisionPending = false;
    full.botStatus->autoScenarioSelectionEnabled = true;
    full.botStatus->autoScenarioRemainingCount = 2;
    EXPECT_EQ(StartTrainingPayload::WriteJson(full),
              R"({"module":"SprayControl","map":"de_dust2","locale":"zh-CN","source":"desk",)"
              R"("targetId":"t\"1","matchMapId":"m1","bookmarked":true,"round":12,)"
              R"("trainingMode":0,"sprayMode":"expert","playerRule":2,"botAiDifficulty":1,)"
              R"("botWeapon":18,"autoPractice":false,"scenarioId":"s1","scenarioName":"Long\nA",)"
              R"("scenarioNumber":-4,"scenarioCount":9,"flowState":"running","playerName":"P\\1",)"
              R"("botStatus":{"desiredCount":5,"shootUnlockedCount":0,"provisionPending":false,)"
              R"("autoScenarioSelectionEnabled":true,"autoScenarioRemainingCount":2}})");
}

TEST(StartTrainingPayloadTest, NeverWritesTheSourceOfScenariosTheAliasOrTheEditorMembers) {
    // difficulty is read into playerRule, so the number 4 returns in the text under the key
    // playerRule.
    StartTrainingPayload payload =
        MustParse(With("\"scenarioSource\":\"official\",\"difficulty\":4,\"locale\":\"de\""));
    payload.editorPreview = true;
    payload.editorSceneDirectory = "/editor/scenes";
    payload.botStatus = TrainingBotStatus{};  // present, but without members
    const std::string text = StartTrainingPayload::WriteJson(payload);
    EXPECT_EQ(text, R"({"module":"Nades","map":"de_mirage","locale":"de","playerRule":4})");
    // "editor" covers both editorPreview and editorSceneDirectory, and "official" is the value of
    // scenarioSource, which must not appear under another key either.
    for (const std::string_view key :
         {"scenarioSource", "difficulty", "editor", "botStatus", "official"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
}

TEST(StartTrainingPayloadTest, WritesABotStatusOfZeroCounters) {
    StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = "de_nuke";
    TrainingBotStatus status;
    // A counter set to 0 is present, so botStatus is written with it; in the test above a status
    // without members leaves the key out altogether.
    status.desiredCount = 0;
    status.readyCount = 0;
    payload.botStatus = status;
    EXPECT_EQ(StartTrainingPayload::WriteJson(payload),
              R"({"module":"Nades","map":"de_nuke","locale":"en",)"
              R"("botStatus":{"desiredCount":0,"readyCount":0}})");
}

TEST(StartTrainingPayloadTest, ACopyAndAMoveKeepTheMembers) {
    StartTrainingPayload payload = MustParse(With("\"source\":\"desk\",\"round\":4"));
    // A member that WriteJson leaves out, so comparing objects rather than their JSON is what
    // notices its loss.
    payload.editorSceneDirectory = "/scenes";
    const StartTrainingPayload copy = payload;
    EXPECT_EQ(copy, payload);
    const StartTrainingPayload moved = std::move(payload);
    // Compared with the copy, because payload is in an unspecified state once moved from.
    EXPECT_EQ(moved, copy);
}

TEST(CanonicalMapNameTest, ReducesAMapNameToItsCanonicalText) {
    // "maps/DE_DUST2.BSP" shows the rules together: what follows the last slash or backslash is
    // kept, the .bsp ending is dropped, the letters become lower case, and de_ is added unless the
    // name has two letters before an underscore and at least 4 characters. "maps/" has nothing
    // after its slash and gives an empty text, which gets no prefix. "a.bsp" has 5 characters, so
    // its ending goes and "a" becomes "de_a".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"maps\\de_dust2.bsp", "de_dust2"},
        {"  de_dust2 \n", "de_dust2"},
        {"DE_DUST2", "de_dust2"},
        {"maps/DE_DUST2.BSP", "de_dust2"},
        {"workshop/123/de_test", "de_test"},
        {"mirage", "de_mirage"},
        {"cs_office", "cs_office"},
        {"x", "de_x"},
        {"", ""},
        {" \t", ""},
        {".bsp", "de_.bsp"},  // not longer than 4: kept
        {"a.bsp", "de_a"},
        {"maps/", ""},
        {"d1_x", "de_d1_x"},  // two letters before "_" are needed
        {"ab_", "de_ab_"},    // at least 4 characters are needed
    };
    for (const auto& [input, canonical] : cases) {
        EXPECT_EQ(CanonicalMapName(input), canonical) << input;
    }
}

TEST(CanonicalMapNameTest, MapNamesMatchOnTheirCanonicalTexts) {
    EXPECT_TRUE(MapNamesMatch("de_dust2", "maps/DE_DUST2.BSP"));
    EXPECT_TRUE(MapNamesMatch("dust2", "de_dust2"));
    // Both reduce to an empty text, so two missing names count as a match.
    EXPECT_TRUE(MapNamesMatch("", " "));
    EXPECT_FALSE(MapNamesMatch("de_dust2", "de_dust"));
    EXPECT_FALSE(MapNamesMatch("cs_office", "de_office"));
}

TEST(ScenarioDataMissingMessageTest, MapsTheNoScenarioDataRefusalsToTheirCode) {
    // The embedded Spray sentence is matched by its start: it holds with a map name after it, but
    // not when cut to "this ma". The other sentences must match as they stand: the Prefire one
    // without its full stop, or the Sniper ones with an added space or a small first letter, give
    // TRAINING_START_FAILED. So does a refusal that is not about scenario data, and the empty one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"No embedded Sniper scenario data exists for this map.", "TRAINING_MAP_DATA_MISSING"},
        {"Sniper scenario collection is empty.", "TRAINING_MAP_DATA_MISSING"},
        {"SprayControl scenario collection is empty.", "TRAINING_MAP_DATA_MISSING"},
        {"No embedded Spray scenario data exists for this map", "TRAINING_MAP_DATA_MISSING"},
        {"No embedded Spray scenario data exists for this map: de_x.", "TRAINING_MAP_DATA_MISSING"},
        {"No embedded Prefire practice data exists for this map.", "TRAINING_MAP_DATA_MISSING"},
        {"No embedded Prefire practice data exists for this map", "TRAINING_START_FAILED"},
        {"No embedded Sniper scenario data exists for this map. ", "TRAINING_START_FAILED"},
        {"sniper scenario collection is empty.", "TRAINING_START_FAILED"},
        {"No embedded Spray scenario data exists for this ma", "TRAINING_START_FAILED"},
        {"This training module is not built yet.", "TRAINING_START_FAILED"},
        {"", "TRAINING_START_FAILED"},
    };
    for (const auto& [refusal, code] : cases) {
        EXPECT_EQ(ScenarioDataMissingMessage(refusal), code) << refusal;
    }
}

}  // namespace
}  // namespace vorelix::training
