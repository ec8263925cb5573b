/*
 * Feeds hand-built JSON text to the spray scenario reader and checks what comes back: either a
 * filled SprayScenarioFile, or one exact error sentence together with a file reset to its
 * defaults. Small string helpers nest poses into bots, bots into scenarios and scenarios into a
 * document, so that a test can break one member and keep the rest valid. The tests call
 * ParseSprayScenarioFile with the text, the requested map and the requested dataset, except the
 * field path test, which parses the JSON first and calls ReadSprayScenarioJson to see the path as
 * well. Tests share only constants and helpers, so they can run in any order.
 */
#include "content/scenario/spray_scenario.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorelix::content {
namespace {

// The six numbers differ from each other and from those of kOtherPose, so a test that compares the
// text of a hide pose with that of a peek pose notices when the two are swapped.
constexpr std::string_view kPose = "setpos 1 2 3;setang 4 5 6";
constexpr std::string_view kOtherPose = "setpos -10.5 20 30;setang 0 90 0";

// Adds quotes but escapes nothing, so the caller passes text that is already valid inside a JSON
// string. The C++ literal "a\\tb" arrives here as a, backslash, t, b, and only the JSON parser
// turns it into a tab.
std::string Q(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Leaves out "movement", so the tests that use it also rely on a bot without that member being
// read as a point bot. It carries both poses, which the datasets other than normal require of a
// point bot.
std::string PointBot(std::string_view id) {
    return "{\"id\":" + Q(id) + ",\"hidePosition\":" + Q(kPose) +
           ",\"peekPosition\":" + Q(kOtherPose) + "}";
}
// Enough for the normal dataset, which needs the peek pose alone. Under kAdvanced the same bot is
// refused for its missing hidePosition, and one refusal case uses it for that.
std::string PeekBot(std::string_view id) {
    return "{\"id\":" + Q(id) + ",\"peekPosition\":" + Q(kOtherPose) + "}";
}
// Has no poses, because a replay bot is accepted without them. The normal dataset refuses this
// form.
std::string ReplayBot(std::string_view id) {
    return "{\"id\":" + Q(id) + ",\"movement\":\"replay\",\"replay\":\"adoor\"}";
}

// One scenario: `root` and `scenario` are member lists ending with a comma (or empty).
std::string Doc(std::string_view root, std::string_view scenario, std::string_view bots) {
    // Both lists are pasted directly in front of another member, which is why they must end with a
    // comma or be empty. With root "\"version\":0," the text starts {"version":0,"scenarios":[{
    // and stays valid JSON; without that comma the parser would fail before the scenario reader
    // saw the member under test.
    return "{" + std::string(root) + "\"scenarios\":[{" + std::string(scenario) + "\"bots\":[" +
           std::string(bots) + "]}]}";
}
// The member order and the two-letter id matter: "id":"s1", is exactly 10 characters, so cases
// that need another id or none call substr(10) and continue at "playerSpawn". The trailing comma
// is equally relied on, and the case without bots cuts it off with size() - 1. A change to the
// id's length or to the order breaks those cases.
const std::string kScenario = "\"id\":\"s1\",\"playerSpawn\":" + Q(kPose) + ",";
// Two bots are the fewest a transfer scenario may have, and one of each movement covers both
// forms. Either argument can be replaced alone, so a refusal case spoils the root or the scenario
// and leaves the bots valid.
std::string Transfer(std::string_view root = "", std::string_view scenario = kScenario) {
    return Doc(root, scenario, PointBot("a") + "," + ReplayBot("b"));
}
// kScenario's members with another id.
std::string WithId(std::string_view id) {
    // The id goes in unescaped, as with Q, so ids that hold a backslash or a control character are
    // passed in their JSON escaped form.
    return "\"id\":" + Q(id) + ",\"playerSpawn\":" + Q(kPose) + ",";
}
// One whole transfer scenario of that id, for a list of several.
std::string Scenario(std::string_view id) {
    // Returns only the object for the "scenarios" array, without the root around it, unlike Doc.
    // Callers join several with commas and add the root themselves.
    return "{" + WithId(id) + "\"bots\":[" + PointBot("a") + "," + ReplayBot("b") + "]}";
}
// Three bots satisfy the fixed datasets' count check, so a case built with this fails for its root
// member and not for the number of bots. The bot form is a parameter because the form must suit
// the dataset.
std::string Three(std::string (*bot)(std::string_view), std::string_view root = "") {
    return Doc(root, kScenario, bot("a") + "," + bot("b") + "," + bot("c"));
}

// The expected state after a refusal does not depend on the request: the map is empty rather than
// the requested one, and the dataset is kTransfer even when kNormal or kAdvanced was asked for.
// The name only labels failure messages, since the callers run this in loops.
void ExpectDefault(const SprayScenarioFile& file, const char* name) {
    EXPECT_EQ(file.version, 1) << name;
    EXPECT_EQ(file.module, "SprayControl") << name;
    EXPECT_EQ(file.map, "") << name;
    EXPECT_EQ(file.dataset, SprayDataset::kTransfer) << name;
    EXPECT_TRUE(file.scenarios.empty()) << name;
}

// Checks the whole sentence and not just the failure, so changing any wording in the reader means
// changing it here too. The sentences also fix which check wins: a single normal bot gets the
// general "at least two bots" sentence, not the one about exactly 3 bots.
TEST(SprayScenarioTest, EveryRefusalIsItsOneSentenceAndLeavesADefaultFile) {
    const SprayDataset kT = SprayDataset::kTransfer;
    const SprayDataset kN = SprayDataset::kNormal;
    const SprayDataset kA = SprayDataset::kAdvanced;
    // Ends inside an open quote on purpose; each case appends the field name and the closing quote
    // with the full stop, as in missing_pose + "peekPosition'.".
    const std::string missing_pose = "Spray scenario JSON is missing pose field '";
    // Shared by values of the wrong type, fractions and numbers out of range. The cases 0 and 17
    // lie just outside the accepted range, whose upper end 16 is read successfully in the test of
    // optional members.
    const std::string version =
        "Spray scenario JSON field 'version' is outside the supported "
        "integer range.";
    const std::string too_few = "Spray scenario must contain at least two bots.";
    const std::string movement = "Spray bot scenario movement must be 'point' or 'replay'.";
    const std::string bot_model = "Spray scenario JSON field 'botModel' must be 'T' or 'CT'.";
    const std::string map_mismatch = "Spray scenario file map does not match the requested map.";
    const std::string id_invalid =
        "Spray scenario JSON field 'id' contains a path separator, '..' or a control character.";
    // Takes the field name because bots' "weapon" and the scenario's "playerSecondaryWeapon" obey
    // the same rule and differ only in the name inside the sentence. The 65 character case sits
    // one past the limit.
    const auto weapon = [](const std::string& field) {
        return "Spray scenario JSON field '" + field +
               "' must be a weapon class of 1 to 64 letters, digits and '_'.";
    };
    // Each row spoils one thing in an otherwise valid document, so that no other check can answer
    // first. Required strings and optional ones differ: an id of 7 counts as missing, while a name
    // of 1 must be a string. The repeated id has another scenario between its two uses, so
    // comparing neighbours would not find it. The spawn 1e39 fits a double but exceeds the largest
    // float, about 3.4e38. The last row has a valid first scenario, which must not survive the
    // failure of the second.
    const struct {
        const char* name;
        // The dataset the caller requests, not the one the text states; rows about a mismatch need
        // the two to differ.
        SprayDataset dataset;
        std::string text;
        std::string error;
    } cases[] = {
        {"a root array", kT, "[]", "Spray scenario file root must be a JSON object."},
        {"version 0", kT, Transfer("\"version\":0,"), version},
        {"version 17", kT, Transfer("\"version\":17,"), version},
        {"version 1.5", kT, Transfer("\"version\":1.5,"), version},
        {"a version string", kT, Transfer("\"version\":\"1\","), version},
        {"a huge version", kT, Transfer("\"version\":1e300,"), version},
        {"module in lower case", kT, Transfer("\"module\":\"spraycontrol\","),
         "Spray scenario file module must be SprayControl."},
        {"another module", kT, Transfer("\"module\":\"SniperTraining\","),
         "Spray scenario file module must be SprayControl."},
        {"a module number", kT, Transfer("\"module\":5,"),
         "Spray scenario JSON field 'module' must be a string."},
        {"a map array", kT, Transfer("\"map\":[],"),
         "Spray scenario JSON field 'map' must be a string."},
        {"another map", kT, Transfer("\"map\":\"de_mirage\","), map_mismatch},
        {"the map in other letter case", kT, Transfer("\"map\":\"DE_DUST2\","), map_mismatch},
        {"another dataset", kN, Three(PeekBot, "\"dataset\":\"expert\","),
         "Spray scenario dataset does not match the requested dataset."},
        {"the dataset in capitals", kN, Three(PeekBot, "\"dataset\":\"Normal\","),
         "Spray scenario dataset does not match the requested dataset."},
        {"a dataset number", kT, Transfer("\"dataset\":4,"),
         "Spray scenario JSON field 'dataset' must be a string."},
        {"no scenarios", kT, "{}", "Spray scenario file contains no scenarios."},
        {"an empty scenario list", kT, "{\"scenarios\":[]}",
         "Spray scenario file contains no scenarios."},
        {"a scenario object in place of the list", kT, "{\"scenarios\":{}}",
         "Spray scenario file contains no scenarios."},
        {"a scenario that is a number", kT, "{\"scenarios\":[5]}",
         "Spray scenario must be a JSON object."},
        {"no scenario id", kT, Transfer("", "\"playerSpawn\":" + Q(kPose) + ","),
         "Spray scenario JSON is missing string field 'id'."},
        {"an empty scenario id", kT, Transfer("", "\"id\":\"\"," + kScenario.substr(10)),
         "Spray scenario JSON is missing string field 'id'."},
        {"a scenario id number", kT, Transfer("", "\"id\":7," + kScenario.substr(10)),
         "Spray scenario JSON is missing string field 'id'."},
        {"a name number", kT, Transfer("", kScenario + "\"name\":1,"),
         "Spray scenario JSON field 'name' must be a string."},
        {"a slash in a scenario id", kT, Transfer("", WithId("a/b")), id_invalid},
        {"a backslash in a scenario id", kT, Transfer("", WithId("a\\\\b")), id_invalid},
        {"'..' in a scenario id", kT, Transfer("", WithId("..")), id_invalid},
        {"a tab in a scenario id", kT, Transfer("", WithId("a\\tb")), id_invalid},
        {"two scenarios of one id", kT,
         "{\"scenarios\":[" + Scenario("twice") + "," + Scenario("other") + "," +
             Scenario("twice") + "]}",
         "Spray scenario JSON field 'id' repeats an earlier scenario's id."},
        {"a slash in a bot id", kT, Doc("", kScenario, PointBot("a") + "," + PointBot("b/c")),
         "Spray bot scenario JSON field 'id' contains a path separator, '..' or a control "
         "character."},
        {"a weapon with a space", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"weapon\":\"weapon ak47\"}"),
         weapon("weapon")},
        {"a weapon with a hyphen", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"weapon\":\"weapon-ak47\"}"),
         weapon("weapon")},
        {"a weapon of 65 characters", kT,
         Doc("", kScenario,
             PointBot("a") + ",{\"id\":\"b\",\"weapon\":\"" + std::string(65, 'w') + "\"}"),
         weapon("weapon")},
        {"a secondary weapon with a line break", kT,
         Transfer("", kScenario + "\"playerSecondaryWeapon\":\"weapon_p250\\n\","),
         weapon("playerSecondaryWeapon")},
        {"a secondary weapon of spaces", kT,
         Transfer("", kScenario + "\"playerSecondaryWeapon\":\"  \","),
         weapon("playerSecondaryWeapon")},
        {"no spawn", kT, Transfer("", "\"id\":\"s1\","), missing_pose + "playerSpawn'."},
        {"an empty spawn", kT, Transfer("", "\"id\":\"s1\",\"playerSpawn\":\"\","),
         missing_pose + "playerSpawn'."},
        {"a spawn with two coordinates", kT,
         Transfer("", "\"id\":\"s1\",\"playerSpawn\":\"setpos 1 2;setang 4 5 6\","),
         "Spray scenario JSON field 'playerSpawn' is invalid: Training pose setpos contains "
         "invalid coordinates."},
        {"a spawn out of float range", kT,
         Transfer("", "\"id\":\"s1\",\"playerSpawn\":\"setpos 1e39 2 3;setang 4 5 6\","),
         "Spray scenario JSON field 'playerSpawn' is invalid: Training pose setpos contains "
         "invalid coordinates."},
        {"a bot model with a leading space", kT, Transfer("", kScenario + "\"botModel\":\" T\","),
         bot_model},
        {"an empty bot model", kT, Transfer("", kScenario + "\"botModel\":\"\","), bot_model},
        {"a bot model number", kT, Transfer("", kScenario + "\"botModel\":1,"), bot_model},
        {"a bot model of another word", kT, Transfer("", kScenario + "\"botModel\":\"TT\","),
         bot_model},
        {"a secondary weapon number", kT,
         Transfer("", kScenario + "\"playerSecondaryWeapon\":true,"),
         "Spray scenario JSON field 'playerSecondaryWeapon' must be a string."},
        {"a boundary that is no polygon", kT,
         Transfer("", kScenario + "\"boundary\":{\"type\":\"circle\"},"),
         "Training boundary type must be polygon."},
        {"a guide line of one point", kT,
         Transfer("", kScenario + "\"editorGuideLine\":[{\"x\":1,\"y\":2,\"z\":3}],"),
         "Training guide line requires 2-129 points."},
        {"no bots", kT, "{\"scenarios\":[{" + kScenario.substr(0, kScenario.size() - 1) + "}]}",
         too_few},
        {"a bots object", kT, "{\"scenarios\":[{" + kScenario + "\"bots\":{}}]}", too_few},
        {"one transfer bot", kT, Doc("", kScenario, PointBot("a")), too_few},
        {"one normal bot", kN, Doc("", kScenario, PeekBot("a")), too_few},
        {"a bot that is a string", kT, Doc("", kScenario, PointBot("a") + ",\"b\""),
         "Spray bot scenario must be a JSON object."},
        {"a bot without id", kT, Doc("", kScenario, PointBot("a") + ",{\"movement\":\"replay\"}"),
         "Spray scenario JSON is missing string field 'id'."},
        {"a movement of another word", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"movement\":\"walk\"}"), movement},
        {"a movement with a space", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"movement\":\"point \"}"), movement},
        {"a movement number", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"movement\":1}"),
         "Spray scenario JSON field 'movement' must be a string."},
        {"a crouching string", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"crouching\":\"true\"}"),
         "Spray scenario JSON field 'crouching' must be a boolean."},
        {"a weapon number", kT, Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"weapon\":2}"),
         "Spray scenario JSON field 'weapon' must be a string."},
        {"a normal replay bot", kN,
         Doc("", kScenario, PeekBot("a") + "," + PeekBot("b") + "," + ReplayBot("c")),
         "Normal Spray targets must use static peek positions, not Replay."},
        {"an advanced point bot without hide pose", kA,
         Doc("", kScenario, PointBot("a") + "," + PointBot("b") + "," + PeekBot("c")),
         missing_pose + "hidePosition'."},
        {"a point bot without peek pose", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"hidePosition\":" + Q(kPose) + "}"),
         missing_pose + "peekPosition'."},
        {"a normal bot without peek pose", kN,
         Doc("", kScenario, PeekBot("a") + "," + PeekBot("b") + ",{\"id\":\"c\"}"),
         missing_pose + "peekPosition'."},
        {"a peek pose without setang", kT,
         Doc("", kScenario,
             PointBot("a") + ",{\"id\":\"b\",\"hidePosition\":" + Q(kPose) +
                 ",\"peekPosition\":\"setpos 1 2 3\"}"),
         "Spray scenario JSON field 'peekPosition' is invalid: Training pose must be 'setpos x y "
         "z;setang pitch yaw roll'."},
        {"a replay bot without replay", kT,
         Doc("", kScenario, PointBot("a") + ",{\"id\":\"b\",\"movement\":\"replay\"}"),
         "Spray scenario JSON is missing string field 'replay'."},
        {"an empty replay", kT,
         Doc("", kScenario,
             PointBot("a") + ",{\"id\":\"b\",\"movement\":\"replay\",\"replay\":\"\"}"),
         "Spray scenario JSON is missing string field 'replay'."},
        {"a failure in the second scenario", kT,
         "{\"scenarios\":[{" + kScenario + "\"bots\":[" + PointBot("a") + "," + PointBot("b") +
             "]},{\"id\":\"s2\"}]}",
         missing_pose + "playerSpawn'."},
    };
    for (const auto& c : cases) {
        SprayScenarioFile file;
        // Stale content in the file and in the error makes the reset visible. With fresh objects,
        // a reader that returned early without touching its outputs would still pass the default
        // checks.
        file.map = "stale";
        file.scenarios.emplace_back();
        std::string error = "stale";
        // The requested map is de_dust2 for each row, so the rows with de_mirage and DE_DUST2 fail
        // on the map: the comparison respects letter case.
        EXPECT_FALSE(ParseSprayScenarioFile(c.text, "de_dust2", file, error, c.dataset)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        ExpectDefault(file, c.name);
    }
}

// Runs each dataset with 2 to 5 bots. Counting starts at 2 because one bot is refused earlier with
// a different sentence, which the refusal test covers.
TEST(SprayScenarioTest, FixedDatasetsTakeExactlyThreeBotsAndTransferTwoOrMore) {
    const struct {
        SprayDataset dataset;
        // Must match what the dataset accepts, or the parse would fail on a pose instead of the
        // count. Only normal uses the form without a hide pose here.
        std::string bots;  // one bot of the dataset's form
        // Spelled as the reader writes the dataset in its error sentence, so it is part of the
        // expected text as well as a label.
        std::string name;
    } datasets[] = {
        {SprayDataset::kNoviceBeginner, PointBot("x"), "novice_beginner"},
        {SprayDataset::kNormal, PeekBot("x"), "normal"},
        {SprayDataset::kAdvanced, PointBot("x"), "advanced"},
        {SprayDataset::kExpert, PointBot("x"), "expert"},
        {SprayDataset::kTransfer, PointBot("x"), "transfer"},
    };
    for (const auto& d : datasets) {
        for (std::size_t count = 2; count <= 5; ++count) {
            std::string bots = d.bots;
            // Starts at 1 because the string already holds one bot: for count 3 the loop appends
            // two more. The copies all have the id "x", so this also shows that bots within one
            // scenario may share an id.
            for (std::size_t i = 1; i < count; ++i) {
                bots += "," + d.bots;
            }
            SprayScenarioFile file;
            std::string error;
            const bool ok =
                ParseSprayScenarioFile(Doc("", kScenario, bots), "m", file, error, d.dataset);
            // Transfer passes with 2, 3, 4 and 5 bots, the other datasets with 3 alone.
            const bool expected = d.dataset == SprayDataset::kTransfer || count == 3;
            EXPECT_EQ(ok, expected) << d.name << " " << count;
            // Covers both outcomes: a successful parse must leave the error empty, and a refused
            // count must name the dataset and the number 3.
            EXPECT_EQ(
                error,
                expected ? "" : "Spray dataset " + d.name + " requires exactly 3 bots per scene.")
                << d.name << " " << count;
            if (ok) {
                // Asserts rather than expects, because the next line indexes the first scenario.
                ASSERT_EQ(file.scenarios.size(), 1u);
                EXPECT_EQ(file.scenarios[0].bots.size(), count);
                EXPECT_EQ(file.dataset, d.dataset);
            }
        }
    }
}

// The text holds no version, module, map or dataset, so the values checked here come from defaults
// or from the request. It is the reference for what an absent member means.
TEST(SprayScenarioTest, AFileWithoutHeaderMembersTakesTheRequestAndEveryDefault) {
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(
        ParseSprayScenarioFile(Transfer(), "de_mirage", file, error, SprayDataset::kTransfer))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(file.version, 1);
    EXPECT_EQ(file.module, "SprayControl");
    // With no map in the text the file takes the requested one; it is not left empty.
    EXPECT_EQ(file.map, "de_mirage");
    EXPECT_EQ(file.dataset, SprayDataset::kTransfer);
    ASSERT_EQ(file.scenarios.size(), 1u);
    const SprayScenario& scenario = file.scenarios[0];
    EXPECT_EQ(scenario.id, "s1");
    // A scenario without a name takes its id as the name.
    EXPECT_EQ(scenario.name, "s1");
    EXPECT_EQ(scenario.player_spawn.text, kPose);
    EXPECT_FALSE(scenario.has_bot_model);
    EXPECT_EQ(scenario.player_secondary_weapon, "weapon_deagle");
    EXPECT_FALSE(scenario.boundary.has_value());
    EXPECT_TRUE(scenario.editor_guide_line.empty());
    ASSERT_EQ(scenario.bots.size(), 2u);
    const SprayBotScenario& point = scenario.bots[0];
    EXPECT_EQ(point.id, "a");
    EXPECT_EQ(point.movement, SprayBotMovement::kPoint);
    EXPECT_EQ(point.hide_position.text, kPose);
    EXPECT_EQ(point.peek_position.text, kOtherPose);
    // The fields of the other movement stay empty: a point bot has no replay name, and the replay
    // bot below has no pose text.
    EXPECT_EQ(point.replay, "");
    EXPECT_FALSE(point.crouching);
    // An empty weapon means that the bot names none. No default is filled in here, unlike the
    // player's secondary weapon, which becomes weapon_deagle.
    EXPECT_EQ(point.weapon, "");
    const SprayBotScenario& replay = scenario.bots[1];
    EXPECT_EQ(replay.movement, SprayBotMovement::kReplay);
    EXPECT_EQ(replay.replay, "adoor");
    EXPECT_EQ(replay.hide_position.text, "");
    EXPECT_EQ(replay.peek_position.text, "");
}

// Covers two groups: members of a bot, then members of the root and the scenario. In both, null
// reads the same as an absent member.
TEST(SprayScenarioTest, OptionalMembersReadTheirValuesAndTheirDefaults) {
    // Starts with a comma because it follows either the id or the extra member directly.
    const std::string hide_peek =
        ",\"hidePosition\":" + Q(kPose) + ",\"peekPosition\":" + Q(kOtherPose);
    // Builds a document whose second bot carries the extra member, between its id and its poses.
    // The extra text starts with a comma or is empty: ",\"crouching\":true" gives
    // {"id":"b","crouching":true,"hidePosition":... and so on. The first bot is plain and only
    // meets the minimum of two.
    const auto bot = [&](std::string_view extra) {
        return Doc("", kScenario,
                   PointBot("a") + ",{\"id\":\"b\"" + std::string(extra) + hide_peek + "}");
    };
    const struct {
        const char* name;
        std::string text;
        // The movement is matched without regard to letter case, and "points" is accepted beside
        // "point". An empty string means point as well, whereas "point " with a trailing space is
        // refused.
        SprayBotMovement movement;
        bool crouching;
        std::string weapon;
    } cases[] = {
        {"no movement", bot(""), SprayBotMovement::kPoint, false, ""},
        {"a null movement", bot(",\"movement\":null"), SprayBotMovement::kPoint, false, ""},
        {"an empty movement", bot(",\"movement\":\"\""), SprayBotMovement::kPoint, false, ""},
        {"points in capitals", bot(",\"movement\":\"POINTS\""), SprayBotMovement::kPoint, false,
         ""},
        {"Point", bot(",\"movement\":\"Point\""), SprayBotMovement::kPoint, false, ""},
        {"crouching null", bot(",\"crouching\":null"), SprayBotMovement::kPoint, false, ""},
        {"crouching true", bot(",\"crouching\":true"), SprayBotMovement::kPoint, true, ""},
        {"a null weapon", bot(",\"weapon\":null"), SprayBotMovement::kPoint, false, ""},
        {"a weapon", bot(",\"weapon\":\"weapon_ak47\""), SprayBotMovement::kPoint, false,
         "weapon_ak47"},
        {"replay in capitals",
         Doc("", kScenario,
             PointBot("a") + ",{\"id\":\"b\",\"movement\":\"REPLAY\","
                             "\"replay\":\"adoor\"}"),
         SprayBotMovement::kReplay, false, ""},
    };
    for (const auto& c : cases) {
        SprayScenarioFile file;
        std::string error;
        // A failed assertion ends the whole test, so the remaining rows and the header cases below
        // would not run either. The row's name and the error are printed to show which row it was.
        ASSERT_TRUE(ParseSprayScenarioFile(c.text, "m", file, error, SprayDataset::kTransfer))
            << c.name << ": " << error;
        // Index 1 is the bot under test; at() throws instead of reading past the end if the reader
        // returned fewer bots.
        const SprayBotScenario& b = file.scenarios.at(0).bots.at(1);
        EXPECT_EQ(b.movement, c.movement) << c.name;
        EXPECT_EQ(b.crouching, c.crouching) << c.name;
        EXPECT_EQ(b.weapon, c.weapon) << c.name;
    }

    // The request is always the map "req". Null and empty strings both fall back to the defaults,
    // but "botModel" has no row with an empty string, because an empty bot model is refused. The
    // row with version 16 holds the highest accepted value, and the id of one space shows that ids
    // are not trimmed: the space also becomes the name.
    const struct {
        const char* name;
        std::string root;
        std::string scenario;
        std::int32_t version;
        std::string map;
        std::string scenario_name;
        // Needed beside the team, since kT is also the value when no model is given: the rows
        // "nulls" and "a bot model T" both expect kT and differ only in this flag.
        bool has_bot_model;
        training::TrainingTeam team;
        std::string secondary;
    } headers[] = {
        {"nulls", "\"version\":null,\"module\":null,\"map\":null,\"dataset\":null,",
         kScenario + "\"name\":null,\"botModel\":null,\"playerSecondaryWeapon\":null,", 1, "req",
         "s1", false, training::TrainingTeam::kT, "weapon_deagle"},
        {"empty strings", "\"module\":\"\",\"map\":\"\",\"dataset\":\"\",",
         kScenario + "\"name\":\"\",\"playerSecondaryWeapon\":\"\",", 1, "req", "s1", false,
         training::TrainingTeam::kT, "weapon_deagle"},
        {"values", "\"version\":16,\"module\":\"SprayControl\",\"map\":\"req\",",
         kScenario + "\"name\":\"Long A\",\"botModel\":\"ct\",\"playerSecondaryWeapon\":\"x\",", 16,
         "req", "Long A", true, training::TrainingTeam::kCT, "x"},
        {"a bot model T", "", kScenario + "\"botModel\":\"t\",", 1, "req", "s1", true,
         training::TrainingTeam::kT, "weapon_deagle"},
        {"an id of one space", "", "\"id\":\" \",\"playerSpawn\":" + Q(kPose) + ",", 1, "req", " ",
         false, training::TrainingTeam::kT, "weapon_deagle"},
    };
    for (const auto& h : headers) {
        SprayScenarioFile file;
        std::string error;
        ASSERT_TRUE(ParseSprayScenarioFile(Transfer(h.root, h.scenario), "req", file, error,
                                           SprayDataset::kTransfer))
            << h.name << ": " << error;
        EXPECT_EQ(file.version, h.version) << h.name;
        EXPECT_EQ(file.module, "SprayControl") << h.name;
        EXPECT_EQ(file.map, h.map) << h.name;
        const SprayScenario& s = file.scenarios.at(0);
        EXPECT_EQ(s.name, h.scenario_name) << h.name;
        EXPECT_EQ(s.has_bot_model, h.has_bot_model) << h.name;
        EXPECT_EQ(s.bot_model_team, h.team) << h.name;
        EXPECT_EQ(s.player_secondary_weapon, h.secondary) << h.name;
    }
}

// Only two dots in a row are refused in an id, so "a.b c" and "a. b" pass. The ids of scenarios
// must differ within a file, but each scenario here has bots "a" and "b", so bot ids need not be
// unique across scenarios.
TEST(SprayScenarioTest, IdsMayHoldSingleDotsAndSpacesAndScenariosMayShareBotIds) {
    const std::string text = "{\"scenarios\":[" + Scenario("a.b c") + "," + Scenario("a. b") + "," +
                             Scenario("caf\\u00e9") + "]}";
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSprayScenarioFile(text, "m", file, error, SprayDataset::kTransfer)) << error;
    ASSERT_EQ(file.scenarios.size(), 3u);
    EXPECT_EQ(file.scenarios[2].id, "caf\xc3\xa9");
    EXPECT_EQ(file.scenarios[2].bots[0].id, file.scenarios[0].bots[0].id);
}

// Each decoy would change the result if it were read. "Scenarios" with the value 5 differs only in
// letter case, and the later empty "scenarios" list would give the refusal for no scenarios.
// Members the reader does not know may hold any type, such as the number in "authoringId".
TEST(SprayScenarioTest, TheFirstMemberOfANameCountsAndOthersAreIgnored) {
    const std::string text =
        "{\"Scenarios\":5,\"scenarios\":[{\"id\":\"first\",\"id\":\"second\",\"ID\":\"x\","
        "\"playerSpawn\":" +
        Q(kPose) + ",\"extra\":[1,2],\"bots\":[" + PointBot("a") + "," + PointBot("b") +
        "]}],\"scenarios\":[],\"authoringId\":7,\"origin\":{\"id\":1}}";
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSprayScenarioFile(text, "m", file, error, SprayDataset::kTransfer)) << error;
    // Of the three candidates the first "id" wins: "second" comes later and "ID" is another name.
    EXPECT_EQ(file.scenarios.at(0).id, "first");
}

TEST(SprayScenarioTest, TheNormalDatasetReadsPeekPosesOnly) {
    SprayScenarioFile file;
    std::string error;
    // A hide pose in a normal file is not read, so not even a bad one fails.
    const std::string bot_with_bad_hide =
        "{\"id\":\"c\",\"hidePosition\":\"bad\",\"peekPosition\":" + Q(kOtherPose) + "}";
    ASSERT_TRUE(ParseSprayScenarioFile(
        Doc("", kScenario, PeekBot("a") + "," + PeekBot("b") + "," + bot_with_bad_hide), "m", file,
        error, SprayDataset::kNormal))
        << error;
    for (const SprayBotScenario& bot : file.scenarios.at(0).bots) {
        // The third bot did have hide text, so an empty result shows that the member was skipped
        // and not merely tolerated.
        EXPECT_EQ(bot.hide_position.text, "");
        EXPECT_EQ(bot.peek_position.text, kOtherPose);
    }
}

// The value 9 stands for a request outside the known datasets. The text states "transfer", so the
// parse succeeds only if the request is turned into transfer before the two are compared, and the
// stored dataset must be kTransfer rather than 9.
TEST(SprayScenarioTest, DatasetsPastTheLastReadAsTransfer) {
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSprayScenarioFile(Transfer("\"dataset\":\"transfer\","), "m", file, error,
                                       static_cast<SprayDataset>(9)))
        << error;
    EXPECT_EQ(file.dataset, SprayDataset::kTransfer);
}

// The boundary type is accepted in capitals. Two guide points are the smallest accepted line, as
// the refusal test shows for one point.
TEST(SprayScenarioTest, BoundaryAndGuideLineAreRead) {
    const std::string members =
        kScenario +
        "\"boundary\":{\"type\":\"POLYGON\",\"points\":[{\"x\":0,\"y\":0,\"z\":1},{\"x\":100,"
        "\"y\":0,\"z\":1},{\"x\":0,\"y\":100,\"z\":1}]},\"editorGuideLine\":[{\"x\":1.5,\"y\":-2."
        "25,\"z\":100},{\"x\":3,\"y\":4,\"z\":5}],";
    SprayScenarioFile file;
    std::string error;
    ASSERT_TRUE(
        ParseSprayScenarioFile(Transfer("", members), "m", file, error, SprayDataset::kTransfer))
        << error;
    const SprayScenario& s = file.scenarios.at(0);
    // Must hold before the next line dereferences the optional.
    ASSERT_TRUE(s.boundary.has_value());
    EXPECT_EQ(s.boundary->size(), 3u);
    ASSERT_EQ(s.editor_guide_line.size(), 2u);
}

// A refusal keeps its sentence and names the path to its member, scenario and bot by index.
TEST(SprayScenarioTest, RefusalsNameTheirFieldPath) {
    // Its hide pose is valid, so the reader gets past it and fails at the peek pose, on the letter
    // in place of the second coordinate.
    const std::string bad_peek = "{\"id\":\"c\",\"hidePosition\":" + Q(kPose) +
                                 ",\"peekPosition\":\"setpos 1 x 3;setang 0 0 0\"}";
    // A polygon with a single point; its members end with a comma so that it can serve as the
    // scenario argument of Transfer.
    const std::string bad_boundary =
        kScenario + "\"boundary\":{\"type\":\"POLYGON\",\"points\":[{\"x\":0,\"y\":0,\"z\":1}]},";
    // Indexes count from 0, so the second bot of the second scenario is scenarios[1].bots[1]. The
    // path is as deep as the fault: a root member stands alone, as "module" does, and a bot that
    // is no object ends at its own index without a member name.
    const struct {
        std::string text;
        const char* error;
        const char* field;
    } cases[] = {
        {"{\"scenarios\":[" + Scenario("s0") + ",{" + WithId("s1") + "\"bots\":[" + PointBot("a") +
             "," + bad_peek + "]}]}",
         "Spray scenario JSON field 'peekPosition' is invalid: Training pose setpos contains "
         "invalid coordinates.",
         "scenarios[1].bots[1].peekPosition"},
        {Transfer("", "\"id\":\"s1\",\"playerSpawn\":\"setpos 1e39 2 3;setang 4 5 6\","),
         "Spray scenario JSON field 'playerSpawn' is invalid: Training pose setpos contains "
         "invalid coordinates.",
         "scenarios[0].playerSpawn"},
        {Doc("", kScenario, PointBot("a") + ",7"), "Spray bot scenario must be a JSON object.",
         "scenarios[0].bots[1]"},
        {Transfer("\"module\":\"Nades\","), "Spray scenario file module must be SprayControl.",
         "module"},
    };
    for (const auto& c : cases) {
        // Adds the expected path to each failure in this round, including those reported from
        // inside ExpectDefault.
        SCOPED_TRACE(c.field);
        json::JsonValue root;
        std::string json_error;
        // Parses separately because ReadSprayScenarioJson takes a JSON value, not text. The
        // assertion keeps a typing mistake in a row from passing on as an error of the reader.
        ASSERT_TRUE(json::JsonValue::Parse(c.text, root, json_error)) << json_error;
        SprayScenarioFile file;
        const runtime::Status status =
            ReadSprayScenarioJson(root, "m", file, SprayDataset::kTransfer);
        EXPECT_EQ(status.Message(), c.error);
        EXPECT_EQ(status.Field(), c.field);
        ExpectDefault(file, c.field);
    }
    // The shared shape readers' sentence stands at their member.
    json::JsonValue root;
    std::string json_error;
    ASSERT_TRUE(json::JsonValue::Parse(Transfer("", bad_boundary), root, json_error));
    SprayScenarioFile file;
    // Only the path is checked, not the sentence, so the wording of the boundary error can change
    // without breaking this test.
    const runtime::Status status = ReadSprayScenarioJson(root, "m", file, SprayDataset::kTransfer);
    EXPECT_FALSE(status.IsOk());
    EXPECT_EQ(status.Field(), "scenarios[0].boundary");
}

// The three texts are an unclosed object, empty text and a complete object with trailing text. The
// expected error is taken from the JSON parser itself, so the test requires it to be passed on
// unchanged without fixing its wording.
TEST(SprayScenarioTest, JsonFaultsComeBackAsTheParserSaysThem) {
    for (const std::string_view text :
         {std::string_view("{"), std::string_view(""), std::string_view("{} x")}) {
        json::JsonValue root;
        std::string json_error;
        ASSERT_FALSE(json::JsonValue::Parse(text, root, json_error));
        SprayScenarioFile file;
        std::string error;
        // Gets the same text as the parser above, so the two messages are comparable. The file
        // must be left in its default state here too, as after a refusal by the scenario reader.
        EXPECT_FALSE(ParseSprayScenarioFile(text, "m", file, error, SprayDataset::kTransfer));
        EXPECT_EQ(error, json_error) << text;
        ExpectDefault(file, "json");
    }
}

// What the scene editor writes, line for line as it writes it: both forms must read back.
TEST(SprayScenarioTest, TheEditorsFormsReadBack) {
    // Written with six decimals for each number, including zeros and negative values, unlike the
    // short poses used by the other tests.
    const std::string pose_a =
        "setpos 100.000000 -200.500000 64.031250;setang 2.500000 "
        "90.000000 0.000000";
    const std::string pose_b =
        "setpos -1000.250000 300.000000 128.000000;setang 0.000000 "
        "-45.000000 0.000000";
    const struct {
        const char* name;
        SprayDataset dataset;
        // Passed as the requested map, so it must equal the map inside the line or the file is
        // refused.
        const char* map;
        // Ends with a line break after the closing brace, which the parser must accept, unlike the
        // trailing "x" in the test of JSON faults. The lines also carry "authoringId", and the
        // first an "origin", to show that these do not hinder reading.
        std::string line;
        // Gives the expected movement of each bot in order; its length doubles as the expected
        // number of bots. The first row mixes a replay bot between two point bots, which the
        // advanced dataset allows as long as there are three in all.
        std::vector<SprayBotMovement> movements;
    } cases[] = {
        {"advanced with origin, model, weapons, replay and crouch",
         SprayDataset::kAdvanced,
         "de_dust2",
         "{\"version\":1,\"module\":\"SprayControl\",\"map\":\"de_dust2\",\"authoringId\":"
         "\"0f8e2a4c-51b3-4d6e-9a7f-2c3b4d5e6f70\",\"dataset\":\"advanced\",\"origin\":{\"id\":"
         "\"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d\",\"name\":\"Upper Ramp\"},\"scenarios\":[{\"id\":"
         "\"upper_ramp_2\",\"name\":\"Upper Ramp#2\",\"playerSpawn\":\"" +
             pose_a +
             "\",\"botModel\":\"CT\",\"playerSecondaryWeapon\":\"weapon_p250\",\"bots\":[{\"id\":"
             "\"A\",\"weapon\":\"weapon_ak47\",\"hidePosition\":\"" +
             pose_a + "\",\"peekPosition\":\"" + pose_b +
             "\",\"crouching\":true},{\"id\":\"B\",\"movement\":\"replay\",\"replay\":\"adoor\"},"
             "{\"id\":\"C\",\"hidePosition\":\"" +
             pose_b + "\",\"peekPosition\":\"" + pose_a + "\"}]}]}\n",
         {SprayBotMovement::kPoint, SprayBotMovement::kReplay, SprayBotMovement::kPoint}},
        {"normal with peek poses only",
         SprayDataset::kNormal,
         "de_dust2",
         "{\"version\":1,\"module\":\"SprayControl\",\"map\":\"de_dust2\",\"authoringId\":"
         "\"0f8e2a4c-51b3-4d6e-9a7f-2c3b4d5e6f71\",\"dataset\":\"normal\",\"scenarios\":[{\"id\":"
         "\"mid\",\"name\":\"mid\",\"playerSpawn\":\"" +
             pose_a + "\",\"bots\":[{\"id\":\"A\",\"peekPosition\":\"" + pose_b +
             "\"},{\"id\":\"B\",\"peekPosition\":\"" + pose_a +
             "\",\"crouching\":true},{\"id\":\"C\",\"peekPosition\":\"" + pose_b + "\"}]}]}\n",
         {SprayBotMovement::kPoint, SprayBotMovement::kPoint, SprayBotMovement::kPoint}},
        {"transfer with two replay bots",
         SprayDataset::kTransfer,
         "de_mirage",
         "{\"version\":1,\"module\":\"SprayControl\",\"map\":\"de_mirage\",\"authoringId\":"
         "\"0f8e2a4c-51b3-4d6e-9a7f-2c3b4d5e6f72\",\"dataset\":\"transfer\",\"scenarios\":[{\"id\":"
         "\"window\",\"name\":\"Window\",\"playerSpawn\":\"" +
             pose_b +
             "\",\"botModel\":\"T\",\"bots\":[{\"id\":\"A\",\"movement\":\"replay\",\"replay\":"
             "\"bot3_1792508201419\"},{\"id\":\"B\",\"weapon\":\"weapon_m4a1\",\"movement\":"
             "\"replay\",\"replay\":\"bot3_1792508201419\"}]}]}\n",
         {SprayBotMovement::kReplay, SprayBotMovement::kReplay}},
    };
    for (const auto& c : cases) {
        SprayScenarioFile file;
        std::string error;
        ASSERT_TRUE(ParseSprayScenarioFile(c.line, c.map, file, error, c.dataset))
            << c.name << ": " << error;
        ASSERT_EQ(file.scenarios.size(), 1u) << c.name;
        const SprayScenario& s = file.scenarios[0];
        EXPECT_EQ(s.bots.size(), c.movements.size()) << c.name;
        // Bounded by both sizes because the size check above does not stop the test: with too few
        // bots read, the loop ends early instead of indexing past the end.
        for (std::size_t i = 0; i < c.movements.size() && i < s.bots.size(); ++i) {
            EXPECT_EQ(s.bots[i].movement, c.movements[i]) << c.name << " bot " << i;
        }
    }
}

}  // namespace
}  // namespace vorelix::content
