/*
 * Feeds JSON texts to the sniper scenario reader and compares the resulting file object, or the
 * exact refusal sentence, with what is expected. Small builders wrap a fragment in an otherwise
 * valid file, so that a case differs from good input only where it means to. Refusals are checked
 * through both ParseSniperScenarioFile, which gives a bool and an error text, and
 * ReadSniperScenarioFile, whose status also names the faulty field. The later tests cover accepted
 * input, then the point parser, weapon rule, enum names and catalogue directly. Each test has its
 * own objects, and callers depend on a failed parse leaving a default file.
 */
#include "content/scenario/sniper_scenario.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::content {
namespace {

using training::TrainingPose;

// The poses use different numbers so that a mix-up of spawn, points or coordinates shows in the
// checks. They hold no quotes or backslashes, which lets Quoted put them into JSON as they are.
constexpr std::string_view kSpawn = "setpos 1 2 3;setang 4 5 6";
constexpr std::string_view kPointA = "setpos 10 20 30;setang 0 90 0";
constexpr std::string_view kPointB = "setpos 40 50 60;setang 1 180 0";
// Negative and fractional on purpose: it exercises signs and decimals, and its z of -9 is the
// source of the -73 expected as lowered height further down.
constexpr std::string_view kPointC = "setpos -7.5 8.25 -9;setang 2 -45 0";

// Adds the quotes but escapes nothing, so the text must already be valid inside a JSON string. A
// quote or a lone backslash in it would change the JSON around it.
std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A file of one scenario "s" with the given path objects (comma-separated, as JSON).
std::string WithPaths(std::string_view paths) {
    // An empty argument gives "paths":[], which is how the case for empty paths is made. The text
    // before the scenario object is exactly 14 characters long, and RefusalsNameTheirFieldPath
    // cuts it off by that number, so the two must change together.
    return R"({"scenarios":[{"id":"s","playerSpawn":)" + Quoted(kSpawn) + R"(,"paths":[)" +
           std::string(paths) + "]}]}";
}

// A file of one scenario "s" with these extra members and one plain point path.
std::string WithScenarioMembers(std::string_view members) {
    // The members sit between two fixed commas, so they must not be empty and must not bring a
    // comma at either end; otherwise the JSON reader would refuse the text before the scenario
    // rules are reached.
    return R"({"scenarios":[{"id":"s","playerSpawn":)" + Quoted(kSpawn) + "," +
           std::string(members) + R"(,"paths":[{"id":"p","points":[)" + Quoted(kPointA) + "," +
           Quoted(kPointB) + "]}]}]}";
}

// One whole scenario "id" with one plain point path.
std::string SniperScenarioText(std::string_view id) {
    // Returns only the scenario object, without the file around it, so that callers can join
    // several with commas inside one "scenarios" array.
    return R"({"id":)" + Quoted(id) + R"(,"playerSpawn":)" + Quoted(kSpawn) +
           R"(,"paths":[{"id":"p","points":[)" + Quoted(kPointA) + "," + Quoted(kPointB) + "]}]}";
}

// A point path with these extra members.
std::string PointPath(std::string_view members) {
    // The comma is written only when there are members to follow, so PointPath("") gives a valid
    // plain path. That path has no mode or movement and is read as a cross path made of points.
    return R"({"id":"p","points":[)" + Quoted(kPointA) + "," + Quoted(kPointB) + "]" +
           (members.empty() ? "" : ",") + std::string(members) + "}";
}

// The state a refused parse must leave behind. It is not all blank: version is 1 and module is
// already filled in, while map and scenarios are empty.
bool IsDefault(const SniperScenarioFile& file) {
    return file.version == 1 && file.module == "SniperTraining" && file.map.empty() &&
           file.scenarios.empty();
}

// Runs each faulty text through the parser with de_dust2 as the requested map. The sentences are
// compared whole, so changing the wording in the reader means changing it here too.
TEST(SniperScenarioTest, RefusalsGiveTheirSentenceAndADefaultFile) {
    // Two points joined by a comma but without brackets, so that using it twice in one array gives
    // four points, one more than a path may have.
    const std::string two_points = Quoted(kPointA) + "," + Quoted(kPointB);
    // Shared by the separator, '..', line break and delete byte cases, which differ in the id but
    // must be refused with the same sentence.
    const std::string id_invalid =
        "Sniper scenario JSON field 'id' contains a path separator, '..' or a control character.";
    // A valid boundary. It lets the last case show that a good boundary passes and that the bad
    // guide line after it is what gets reported.
    const std::string triangle =
        R"({"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":100,"y":0,"z":0},)"
        R"({"x":100,"y":100,"z":0}]})";
    // Many texts stop after the faulty member, so the table also fixes the order of the checks.
    // For example, the scenario with id "a/b" has no playerSpawn either, yet the id sentence is
    // expected, so the id must be judged before the spawn. Likewise {"version":0} has no scenarios
    // but is refused for its version. The repeated id "twice" has "other" between its two uses, so
    // comparing neighbours alone would not find it. Reordering checks in the reader can therefore
    // break cases whose own rule has not changed.
    const struct {
        const char* name;
        std::string text;
        // Replay sentences quote the name as written, before trimming: " a..b " appears with both
        // its spaces, the first one following the space after the colon. In the control byte case
        // the literal is split after \x01 because the letter b is a hex digit and would otherwise
        // be taken into the escape.
        std::string error;
    } cases[] = {
        {"no JSON", "{", ""},  // the JSON reader's own sentence, checked to be non-empty
        {"an array root", "[]", "Sniper scenario file root must be a JSON object."},
        {"version 0", R"({"version":0})",
         "Sniper scenario JSON field 'version' is outside the supported integer range."},
        {"version 17", R"({"version":17})",
         "Sniper scenario JSON field 'version' is outside the supported integer range."},
        {"version 1.5", R"({"version":1.5})",
         "Sniper scenario JSON field 'version' is outside the supported integer range."},
        {"version as text", R"({"version":"1"})",
         "Sniper scenario JSON field 'version' is outside the supported integer range."},
        {"module a number", R"({"module":1})",
         "Sniper scenario JSON field 'module' must be a string."},
        {"map a boolean", R"({"map":true})", "Sniper scenario JSON field 'map' must be a string."},
        {"module with a trailing space", R"({"module":"SniperTraining "})",
         "Sniper scenario file module must be SniperTraining."},
        {"another module", R"({"module":"SprayControl"})",
         "Sniper scenario file module must be SniperTraining."},
        {"a map with a dash", R"({"map":"de-dust2"})", "Sniper scenario file map is invalid."},
        {"a map of 65 characters", R"({"map":")" + std::string(65, 'a') + "\"}",
         "Sniper scenario file map is invalid."},
        {"another map", R"({"map":"de_mirage"})",
         "Sniper scenario file map does not match the requested map."},
        {"the map in other letter case", R"({"map":"De_Dust2"})",
         "Sniper scenario file map does not match the requested map."},
        {"no scenarios", "{}", "Sniper scenario file contains no scenarios."},
        {"empty scenarios", R"({"scenarios":[]})", "Sniper scenario file contains no scenarios."},
        {"scenarios an object", R"({"scenarios":{}})",
         "Sniper scenario file contains no scenarios."},
        {"a scenario that is a string", R"({"scenarios":["s"]})",
         "Sniper scenario must be a JSON object."},
        {"a scenario without id", R"({"scenarios":[{"playerSpawn":"x"}]})",
         "Sniper scenario JSON is missing string field 'id'."},
        {"an id of spaces", R"({"scenarios":[{"id":"  \t"}]})",
         "Sniper scenario JSON is missing string field 'id'."},
        {"an id that is a number", R"({"scenarios":[{"id":7}]})",
         "Sniper scenario JSON is missing string field 'id'."},
        {"a name that is a number", R"({"scenarios":[{"id":"s","name":1}]})",
         "Sniper scenario JSON field 'name' must be a string."},
        {"an id with a slash", R"({"scenarios":[{"id":"a/b"}]})", id_invalid},
        {"an id with a backslash", R"({"scenarios":[{"id":"a\\b"}]})", id_invalid},
        {"an id of '..'", R"({"scenarios":[{"id":".."}]})", id_invalid},
        {"'..' inside an id", R"({"scenarios":[{"id":"a..b"}]})", id_invalid},
        {"a line break in an id", R"({"scenarios":[{"id":"a\nb"}]})", id_invalid},
        {"a delete byte in an id", R"({"scenarios":[{"id":"a\u007fb"}]})", id_invalid},
        {"two scenarios of one id",
         R"({"scenarios":[)" + SniperScenarioText("twice") + "," + SniperScenarioText("other") +
             "," + SniperScenarioText("twice") + "]}",
         "Sniper scenario JSON field 'id' repeats an earlier scenario's id."},
        {"a path id with a slash", WithPaths(R"({"id":"p/q","points":[]})"),
         "Sniper path JSON field 'id' contains a path separator, '..' or a control character."},
        {"a path id with a control byte", WithPaths(R"({"id":"p\u0001","points":[]})"),
         "Sniper path JSON field 'id' contains a path separator, '..' or a control character."},
        {"no spawn", R"({"scenarios":[{"id":"s"}]})",
         "Sniper scenario JSON is missing pose field 'playerSpawn'."},
        {"a blank spawn", R"({"scenarios":[{"id":"s","playerSpawn":" \r\n"}]})",
         "Sniper scenario JSON is missing pose field 'playerSpawn'."},
        {"a spawn that is an array", R"({"scenarios":[{"id":"s","playerSpawn":[]}]})",
         "Sniper scenario JSON is missing pose field 'playerSpawn'."},
        {"a spawn without setang", R"({"scenarios":[{"id":"s","playerSpawn":"setpos 1 2 3"}]})",
         "Sniper scenario JSON field 'playerSpawn' is invalid: Training pose must be 'setpos x y "
         "z;setang pitch yaw roll'."},
        {"a bot model of spaces", WithScenarioMembers(R"("botModel":" ")"),
         "Sniper scenario JSON field 'botModel' must be 'T' or 'CT'."},
        {"a bot model with a space", WithScenarioMembers(R"("botModel":"CT ")"),
         "Sniper scenario JSON field 'botModel' must be 'T' or 'CT'."},
        {"a bot model that is a number", WithScenarioMembers(R"("botModel":1)"),
         "Sniper scenario JSON field 'botModel' must be 'T' or 'CT'."},
        {"a boundary of another type",
         WithScenarioMembers(R"("boundary":{"type":"circle","points":[]})"),
         "Training boundary type must be polygon."},
        {"a guide line of one point",
         WithScenarioMembers(R"("editorGuideLine":[{"x":0,"y":0,"z":0}])"),
         "Training guide line requires 2-129 points."},
        {"no paths", R"({"scenarios":[{"id":"s","playerSpawn":")" + std::string(kSpawn) + "\"}]}",
         "Sniper scenario must contain at least one path."},
        {"empty paths", WithPaths(""), "Sniper scenario must contain at least one path."},
        {"a path that is a number", WithPaths("1"), "Sniper path must be a JSON object."},
        {"a path without id", WithPaths(R"({"points":[]})"),
         "Sniper scenario JSON is missing string field 'id'."},
        {"a mode that is a number", WithPaths(PointPath(R"("mode":1)")),
         "Sniper scenario JSON field 'mode' must be a string."},
        {"a mode of its own", WithPaths(PointPath(R"("mode":"peek")")),
         "Sniper path mode must be cross or duel."},
        {"a mode with a space", WithPaths(PointPath(R"("mode":"duel ")")),
         "Sniper path mode must be cross or duel."},
        {"a movement of its own", WithPaths(PointPath(R"("movement":"walk")")),
         "Sniper path movement must be points or replay."},
        {"trace as text", WithPaths(PointPath(R"("trace":"true")")),
         "Sniper scenario JSON field 'trace' must be a boolean."},
        {"crouching as a number", WithPaths(PointPath(R"("crouching":1)")),
         "Sniper scenario JSON field 'crouching' must be a boolean."},
        {"a replay that is a number on a point path", WithPaths(PointPath(R"("replay":1)")),
         "Sniper scenario JSON field 'replay' must be a string."},
        {"a path boundary with crossing edges",
         WithPaths(PointPath(
             R"("boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":10,"y":10,"z":0},)"
             R"({"x":10,"y":0,"z":0},{"x":0,"y":20,"z":0}]})")),
         "Training boundary polygon edges must not cross."},
        {"a point path without points", WithPaths(R"({"id":"p"})"),
         "Sniper path points must be an array."},
        {"points null", WithPaths(R"({"id":"p","points":null})"),
         "Sniper path points must be an array."},
        {"one point", WithPaths(R"({"id":"p","points":[)" + Quoted(kPointA) + "]}"),
         "Sniper point path must contain two or three points."},
        {"four points", WithPaths(R"({"id":"p","points":[)" + two_points + "," + two_points + "]}"),
         "Sniper point path must contain two or three points."},
        {"a blank point", WithPaths(R"({"id":"p","points":[)" + Quoted(kPointA) + R"(," "]})"),
         "Sniper path point must be a non-empty pose string."},
        {"a point that is a number",
         WithPaths(R"({"id":"p","points":[)" + Quoted(kPointA) + ",1]}"),
         "Sniper path point must be a non-empty pose string."},
        {"a point out of float range",
         WithPaths(R"({"id":"p","points":[)" + Quoted(kPointA) +
                   R"(,"setpos 1e39 0 0;setang 0 0 0"]})"),
         "Sniper path point is invalid: Training pose setpos contains invalid coordinates."},
        {"a weapon on a cross path", WithPaths(PointPath(R"("weapon":"weapon_awp")")),
         "Sniper point path weapon is only supported for duel rifle/AWP/SSG paths."},
        {"a pistol on a duel path",
         WithPaths(PointPath(R"("mode":"duel","weapon":"weapon_deagle")")),
         "Sniper point path weapon is only supported for duel rifle/AWP/SSG paths."},
        {"a weapon with a space on a duel path",
         WithPaths(PointPath(R"("mode":"duel","weapon":" weapon_awp")")),
         "Sniper point path weapon is only supported for duel rifle/AWP/SSG paths."},
        {"a crouching replay path",
         WithPaths(R"({"id":"p","movement":"replay","replay":"r","crouching":true})"),
         "Sniper replay path cannot set final crouching."},
        {"a replay path with a weapon",
         WithPaths(R"({"id":"p","mode":"duel","movement":"replay","replay":"r",)"
                   R"("weapon":"weapon_awp"})"),
         "Sniper replay path cannot set weapon."},
        {"a replay path without replay", WithPaths(R"({"id":"p","movement":"replay"})"),
         "Sniper scenario replay cannot be empty."},
        {"a blank replay", WithPaths(R"({"id":"p","movement":"replay","replay":" \t "})"),
         "Sniper scenario replay cannot be empty."},
        {"'..' in a replay", WithPaths(R"({"id":"p","movement":"replay","replay":" a..b "})"),
         "Sniper scenario replay contains invalid path characters:  a..b "},
        {"'/' in a replay", WithPaths(R"({"id":"p","movement":"replay","replay":"a/b"})"),
         "Sniper scenario replay contains invalid path characters: a/b"},
        {"':' in a replay", WithPaths(R"({"id":"p","movement":"replay","replay":"c:x"})"),
         "Sniper scenario replay contains invalid path characters: c:x"},
        {"a backslash in a replay", WithPaths(R"({"id":"p","movement":"replay","replay":"a\\b"})"),
         "Sniper scenario replay contains invalid path characters: a\\b"},
        {"a control byte in a replay",
         WithPaths(R"({"id":"p","movement":"replay","replay":"a\u0001b"})"),
         "Sniper scenario replay contains invalid path characters: a\x01"
         "b"},
        {"the first bad path wins over a later one",
         WithPaths(PointPath(R"("mode":"peek")") + "," + R"({"id":"q"})"),
         "Sniper path mode must be cross or duel."},
        {"a bad guide line after a good boundary",
         WithScenarioMembers(R"("boundary":)" + triangle + R"(,"editorGuideLine":5)"),
         "Training guide line requires 2-129 points."},
    };
    for (const auto& c : cases) {
        SniperScenarioFile file;
        // Values a default file does not have. Without them, IsDefault below would also pass for a
        // parser that returned early and never touched its output.
        file.version = 9;
        file.map = "stale";
        std::string error = "stale";
        EXPECT_FALSE(ParseSniperScenarioFile(c.text, "de_dust2", file, error)) << c.name;
        // An empty expectation means the sentence belongs to the JSON reader, so only its presence
        // is checked and its wording may change freely.
        if (c.error.empty()) {
            EXPECT_FALSE(error.empty()) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_TRUE(IsDefault(file)) << c.name;
    }
}

// A refusal keeps its sentence and names the path to its member, scenario, path and point by
// index.
TEST(SniperScenarioTest, RefusalsNameTheirFieldPath) {
    // The first two points are good and the third has nan as its z, so the fault lies at index 2.
    // The reader must refuse nan as a coordinate even though some number parsers accept that word.
    const std::string bad_point = R"({"id":"q","points":[)" + Quoted(kPointA) + "," +
                                  Quoted(kPointB) + R"(,"setpos 1 2 nan;setang 0 0 0"]})";
    // In the first row, substr(14) drops the opening {"scenarios":[ of the WithPaths text and
    // keeps its closing brackets, so its scenario becomes the second in the array. There the good
    // path is index 0 and bad_point is index 1, which gives scenarios[1].paths[1].points[2]. The
    // third row has a bad spawn and also empty paths; the spawn is expected, so it is checked
    // first.
    const struct {
        std::string text;
        // Null when the sentence comes from the JSON reader; the field is then still compared and
        // must be empty, because text that does not parse has no member to name.
        const char* error;
        const char* field;
    } cases[] = {
        {R"({"scenarios":[)" + SniperScenarioText("a") + "," +
             WithPaths(PointPath("") + "," + bad_point).substr(14),
         "Sniper path point is invalid: Training pose setpos contains invalid coordinates.",
         "scenarios[1].paths[1].points[2]"},
        {WithPaths(PointPath(R"("mode":"peek")")), "Sniper path mode must be cross or duel.",
         "scenarios[0].paths[0].mode"},
        {R"({"scenarios":[{"id":"s","playerSpawn":"setpos 1 2;setang 0 0 0","paths":[]}]})",
         "Sniper scenario JSON field 'playerSpawn' is invalid: Training pose setpos contains "
         "invalid coordinates.",
         "scenarios[0].playerSpawn"},
        {"{", nullptr, ""},
    };
    for (const auto& c : cases) {
        // Adds the expected field to each failure message in this round, as the rows have no name
        // of their own. The row with an empty field shows an empty trace.
        SCOPED_TRACE(c.field);
        SniperScenarioFile file;
        const runtime::Status status = ReadSniperScenarioFile(c.text, "de_dust2", file);
        EXPECT_FALSE(status.IsOk());
        if (c.error != nullptr) {
            EXPECT_EQ(status.Message(), c.error);
        }
        EXPECT_EQ(status.Field(), c.field);
        EXPECT_TRUE(IsDefault(file));
    }
}

TEST(SniperScenarioTest, TheEditorsWriterFormReadsMemberByMember) {
    // One line as the scene editor writes it: a duel point path with weapon, boundary, trace and
    // crouching, then a replay path.
    const std::string text =
        R"({"version":1,"module":"SniperTraining","map":"de_mirage",)"
        R"("authoringId":"3f2a1c9e-7b4d-4e21-9a6f-0c1d2e3f4a5b",)"
        R"("origin":{"id":"lib_1","name":"Library One"},)"
        R"("scenarios":[{"id":"window_duel","name":"Window Duel",)"
        R"("playerSpawn":"setpos -1200.5 640 -160;setang 2.5 45 0","botModel":"CT",)"
        R"("boundary":{"type":"polygon","points":[{"x":-1300,"y":500,"z":-170},)"
        R"({"x":-1100,"y":500,"z":-170},{"x":-1100,"y":800,"z":-170}]},)"
        R"("paths":[{"id":"p1","name":"Short peek","mode":"duel","weapon":"weapon_awp",)"
        R"("boundary":{"type":"polygon","points":[{"x":0,"y":0,"z":0},{"x":50,"y":0,"z":0},)"
        R"({"x":50,"y":50,"z":0},{"x":0,"y":50,"z":0}]},"trace":true,)"
        R"("points":["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 90 0",)"
        R"("setpos 7 8 9;setang 0 180 0"],"crouching":true},)"
        R"({"id":"p2","name":"p2","mode":"cross","movement":"replay",)"
        R"("replay":"path1_1792426384971"}]}]})"
        "\n";
    SniperScenarioFile file;
    std::string error = "stale";
    ASSERT_TRUE(ParseSniperScenarioFile(text, "de_mirage", file, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(file.version, 1);
    EXPECT_EQ(file.module, "SniperTraining");
    EXPECT_EQ(file.map, "de_mirage");
    // Asserted and not just expected, because the next line takes element 0 and would read outside
    // an empty vector. The later ASSERT lines guard their indexing and dereferencing in the same
    // way.
    ASSERT_EQ(file.scenarios.size(), 1u);
    const SniperScenario& scenario = file.scenarios[0];
    EXPECT_EQ(scenario.id, "window_duel");
    EXPECT_EQ(scenario.name, "Window Duel");
    // The pose keeps its source text beside the parsed numbers.
    EXPECT_EQ(scenario.playerSpawn.text, "setpos -1200.5 640 -160;setang 2.5 45 0");
    // Exact comparison is fine here: -1200.5 and the other floats checked in this test can be held
    // by a float without rounding.
    EXPECT_EQ(scenario.playerSpawn.position[0], -1200.5f);
    EXPECT_EQ(scenario.playerSpawn.angles[1], 45.0f);
    EXPECT_TRUE(scenario.hasBotModel);
    EXPECT_EQ(scenario.botModelTeam, training::TrainingTeam::kCT);
    // A boundary is optional and has a value only when the member was given, whereas a missing
    // guide line, checked below, is simply an empty vector.
    ASSERT_TRUE(scenario.boundary.has_value());
    ASSERT_EQ(scenario.boundary->size(), 3u);
    EXPECT_EQ((*scenario.boundary)[2].y, 800.0f);
    EXPECT_TRUE(scenario.editorGuideLine.empty());
    ASSERT_EQ(scenario.paths.size(), 2u);

    const SniperPath& duel = scenario.paths[0];
    EXPECT_EQ(duel.id, "p1");
    EXPECT_EQ(duel.name, "Short peek");
    EXPECT_EQ(duel.mode, SniperPathMode::kDuel);
    EXPECT_EQ(duel.movement, SniperPathMovement::kPoints);
    EXPECT_EQ(duel.weapon, "weapon_awp");
    // A point path has no replay name, and the replay path below has no points: a path carries
    // data for one kind of movement only.
    EXPECT_TRUE(duel.replay.empty());
    EXPECT_TRUE(duel.trace);
    EXPECT_TRUE(duel.crouching);
    ASSERT_EQ(duel.points.size(), 3u);
    EXPECT_EQ(duel.points[1].position[1], 5.0f);
    EXPECT_EQ(duel.points[2].angles[1], 180.0f);
    ASSERT_TRUE(duel.boundary.has_value());
    EXPECT_EQ(duel.boundary->size(), 4u);

    // The second path gives no weapon, trace, crouching or boundary. Checking them as empty or
    // false shows that nothing carries over from the first path, which sets all four.
    const SniperPath& replay = scenario.paths[1];
    EXPECT_EQ(replay.id, "p2");
    EXPECT_EQ(replay.mode, SniperPathMode::kCross);
    EXPECT_EQ(replay.movement, SniperPathMovement::kReplay);
    EXPECT_EQ(replay.replay, "path1_1792426384971");
    EXPECT_TRUE(replay.points.empty());
    EXPECT_TRUE(replay.weapon.empty());
    EXPECT_FALSE(replay.trace);
    EXPECT_FALSE(replay.crouching);
    EXPECT_FALSE(replay.boundary.has_value());
}

// Missing, null and blank members at the root must all lead to the same result. The scenario part
// is the same for each case and mixes null, blank and absent members itself.
TEST(SniperScenarioTest, DefaultsFillWhatIsMissingNullOrBlank) {
    const struct {
        const char* name;
        // Placed straight after the opening brace, so text that is not empty must end with its own
        // comma.
        std::string root_members;  // before "scenarios"
        std::string module;
        std::string map;
    } cases[] = {
        {"nothing", "", "SniperTraining", "de_inferno"},
        {"nulls", R"("version":null,"module":null,"map":null,)", "SniperTraining", "de_inferno"},
        {"blanks", R"("module":"  ","map":"\t",)", "SniperTraining", "de_inferno"},
        {"the requested map", R"("map":"de_inferno",)", "SniperTraining", "de_inferno"},
    };
    for (const auto& c : cases) {
        // Null and blank are not equal for every member. Here botModel is null and counts as
        // missing, while the refusal table has a blank botModel refused. A blank mode or weapon,
        // on the other hand, is taken as not given.
        const std::string text =
            "{" + c.root_members + R"("scenarios":[{"id":" s1 ","name":" ","playerSpawn":)" +
            Quoted(kSpawn) + R"(,"botModel":null,"boundary":null,"editorGuideLine":null,)" +
            R"("paths":[{"id":"p","name":"  ","mode":"","movement":null,"weapon":" ",)" +
            R"("replay":"ignored","trace":null,"points":[)" + Quoted(kPointA) + "," +
            Quoted(kPointB) + "]}]}]}";
        SniperScenarioFile file;
        std::string error;
        ASSERT_TRUE(ParseSniperScenarioFile(text, "de_inferno", file, error)) << c.name << error;
        EXPECT_EQ(file.version, 1) << c.name;
        EXPECT_EQ(file.module, c.module) << c.name;
        // Without a usable map of its own, the file takes the requested one, so a caller finds the
        // map filled in after every successful parse here.
        EXPECT_EQ(file.map, c.map) << c.name;
        const SniperScenario& scenario = file.scenarios.at(0);
        EXPECT_EQ(scenario.id, " s1 ") << c.name;  // stored as written
        // A blank name falls back to the id, and the copy keeps the id's outer spaces as well: "
        // s1 " and not "s1". Path names follow the same rule below, where "p" stands in for two
        // spaces.
        EXPECT_EQ(scenario.name, " s1 ") << c.name;
        EXPECT_FALSE(scenario.hasBotModel) << c.name;
        EXPECT_FALSE(scenario.boundary.has_value()) << c.name;
        const SniperPath& path = scenario.paths.at(0);
        EXPECT_EQ(path.name, "p") << c.name;
        EXPECT_EQ(path.mode, SniperPathMode::kCross) << c.name;
        EXPECT_EQ(path.movement, SniperPathMovement::kPoints) << c.name;
        // The blank weapon counts as none. It has to be dropped before the weapon rule is applied,
        // since this is a cross path and a weapon named on one is refused.
        EXPECT_TRUE(path.weapon.empty()) << c.name;
        EXPECT_TRUE(path.replay.empty()) << c.name;  // a point path keeps no replay
        EXPECT_FALSE(path.trace) << c.name;
        EXPECT_FALSE(path.crouching) << c.name;
        EXPECT_EQ(path.points.size(), 2u) << c.name;
    }
}

// Mode and movement words match in any letter case but are not trimmed, as "duel " is refused
// above. Replay names are the reverse: trimmed, with their letter case kept.
TEST(SniperScenarioTest, WordsIgnoreCaseAndReplayNamesAreTrimmed) {
    const struct {
        const char* name;
        // In the trimming case the doubled backslashes leave JSON escapes in the text, so the tab
        // and line break exist only after JSON decoding, and trimming must come after it. That
        // path also sets crouching to false, which a replay path may do; only true is refused. The
        // name ending in .v2 shows that a single dot is allowed, and "points":7 shows that a
        // replay path never looks at its points.
        std::string path;
        SniperPathMode mode;
        SniperPathMovement movement;
        std::string replay;
        // The expected weapon is in capitals because the rule ignores case when it matches, but
        // the path stores the spelling from the file.
        std::string weapon;
    } cases[] = {
        {"capital words", R"({"id":"p","mode":"DUEL","movement":"REPLAY","replay":"CTMID1"})",
         SniperPathMode::kDuel, SniperPathMovement::kReplay, "CTMID1", ""},
        {"mixed-case points", PointPath(R"("mode":"Cross","movement":"Points")"),
         SniperPathMode::kCross, SniperPathMovement::kPoints, "", ""},
        {"a trimmed replay name",
         "{\"id\":\"p\",\"movement\":\"replay\",\"replay\":\" \\t aramp1 \\r\\n\","
         "\"crouching\":false}",
         SniperPathMode::kCross, SniperPathMovement::kReplay, "aramp1", ""},
        {"a replay name with high bytes and a dot",
         R"({"id":"p","movement":"replay","replay":"r\u00e9.v2"})", SniperPathMode::kCross,
         SniperPathMovement::kReplay, "r\xC3\xA9.v2", ""},
        {"a replay ignores points", R"({"id":"p","movement":"replay","replay":"r","points":7})",
         SniperPathMode::kCross, SniperPathMovement::kReplay, "r", ""},
        {"a capital AWP on a duel path", PointPath(R"("mode":"duel","weapon":"WEAPON_AWP")"),
         SniperPathMode::kDuel, SniperPathMovement::kPoints, "", "WEAPON_AWP"},
    };
    for (const auto& c : cases) {
        SniperScenarioFile file;
        std::string error;
        ASSERT_TRUE(ParseSniperScenarioFile(WithPaths(c.path), "de_dust2", file, error))
            << c.name << ": " << error;
        const SniperPath& path = file.scenarios.at(0).paths.at(0);
        EXPECT_EQ(path.mode, c.mode) << c.name;
        EXPECT_EQ(path.movement, c.movement) << c.name;
        EXPECT_EQ(path.replay, c.replay) << c.name;
        EXPECT_EQ(path.weapon, c.weapon) << c.name;
        // Holds in both directions: a replay path must have no points, and a point path must have
        // some.
        EXPECT_EQ(path.points.empty(), c.movement == SniperPathMovement::kReplay) << c.name;
    }
}

TEST(SniperScenarioTest, TheFirstMemberOfANameCountsAndOthersAreIgnored) {
    // Each repeated member has a second value that would be refused or would change the result,
    // such as the version "x", the map "bad-map" or the empty second "scenarios". "Module" and
    // "Mode" differ from the real names in case only; they must count as unknown members, since
    // their value "x" would be refused under the real name.
    const std::string text =
        R"({"version":16,"version":"x","Module":"x","map":"de_dust2","map":"bad-map",)"
        R"("unknown":{"deep":[1,2]},"scenarios":[{"id":"a","id":"b","playerSpawn":)" +
        Quoted(kSpawn) + R"(,"botModel":"t","botModel":"x","paths":[)" +
        PointPath(R"("mode":"duel","mode":"bogus","Mode":"x")") + "]}]," + R"("scenarios":[]})";
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSniperScenarioFile(text, "de_dust2", file, error)) << error;
    // 16 is the highest version accepted; the refusal table has 17 as the first one outside the
    // range.
    EXPECT_EQ(file.version, 16);
    EXPECT_EQ(file.map, "de_dust2");
    const SniperScenario& scenario = file.scenarios.at(0);
    EXPECT_EQ(scenario.id, "a");
    EXPECT_TRUE(scenario.hasBotModel);
    // The lower-case "t" is accepted as team T, so the team word ignores letter case too.
    EXPECT_EQ(scenario.botModelTeam, training::TrainingTeam::kT);
    EXPECT_EQ(scenario.paths.at(0).mode, SniperPathMode::kDuel);
}

TEST(SniperScenarioTest, ScenariosAndPathsKeepFileOrder) {
    // The guide line has two points, the fewest allowed, and the scenario has only a replay path,
    // which is enough to satisfy the rule that a scenario needs at least one path.
    const std::string scenario_b =
        R"({"id":"b","playerSpawn":)" + Quoted(kPointC) +
        R"(,"editorGuideLine":[{"x":1,"y":2,"z":3},{"x":4,"y":5,"z":6}],)"
        R"("paths":[{"id":"r","movement":"replay","replay":"x"}]})";
    const std::string text = R"({"scenarios":[{"id":"a","playerSpawn":)" + Quoted(kSpawn) +
                             R"(,"paths":[)" + PointPath("") + "," +
                             R"({"id":"q","movement":"replay","replay":"y"}]},)" + scenario_b +
                             "]}";
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSniperScenarioFile(text, "de_dust2", file, error)) << error;
    ASSERT_EQ(file.scenarios.size(), 2u);
    EXPECT_EQ(file.scenarios[0].id, "a");
    ASSERT_EQ(file.scenarios[0].paths.size(), 2u);
    EXPECT_EQ(file.scenarios[0].paths[0].id, "p");
    EXPECT_EQ(file.scenarios[0].paths[1].id, "q");
    EXPECT_EQ(file.scenarios[1].id, "b");
    // The lowered position lies 64 below the written one on the z axis: -9 - 64 = -73.
    EXPECT_EQ(file.scenarios[1].playerSpawn.loweredPosition[2], -73.0f);
    ASSERT_EQ(file.scenarios[1].editorGuideLine.size(), 2u);
    EXPECT_EQ(file.scenarios[1].editorGuideLine[1].z, 6.0f);
}

TEST(SniperScenarioTest, IdsMayHoldSingleDotsAndSpacesAndScenariosMayShareAPathId) {
    // The ids stay inside the rule by having dots that never touch: "a. b" is accepted where
    // "a..b" is refused. The accented letter here is a C++ escape in an ordinary literal, so its
    // bytes are already in the JSON text, unlike the replay name above, which leaves the escape
    // for the JSON reader to decode.
    const std::string text = R"({"scenarios":[)" + SniperScenarioText("a.b c") + "," +
                             SniperScenarioText("a. b") + "," + SniperScenarioText("caf\u00e9") +
                             "]}";
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSniperScenarioFile(text, "de_dust2", file, error)) << error;
    ASSERT_EQ(file.scenarios.size(), 3u);
    EXPECT_EQ(file.scenarios[2].id, "caf\xc3\xa9");
    // Ids must be unique among scenarios only. All three scenarios here have a path "p", so a path
    // is identified by its scenario and its own id together.
    EXPECT_EQ(file.scenarios[2].paths[0].id, file.scenarios[0].paths[0].id);
}

// Uses one file object for success, failure and success again. A parser that only appended or
// returned early would leave the first scenario in place after the refusal.
TEST(SniperScenarioTest, AFailureAfterASuccessLeavesNothingOfIt) {
    SniperScenarioFile file;
    std::string error;
    ASSERT_TRUE(ParseSniperScenarioFile(WithPaths(PointPath("")), "de_dust2", file, error));
    ASSERT_EQ(file.scenarios.size(), 1u);
    EXPECT_FALSE(ParseSniperScenarioFile(WithPaths(R"({"id":"p"})"), "de_dust2", file, error));
    EXPECT_TRUE(IsDefault(file));
    ASSERT_TRUE(ParseSniperScenarioFile(WithPaths(PointPath("")), "de_dust2", file, error));
    // The refusal left a sentence in error, so an empty string here means a successful parse
    // clears it.
    EXPECT_TRUE(error.empty());
}

TEST(SniperScenarioTest, PathPointsReadTwoOrThreePoses) {
    const std::string three =
        "[" + Quoted(kPointA) + "," + Quoted(kPointB) + "," + Quoted(kPointC) + "]";
    json::JsonValue value;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(three, value, error));
    // Starts with five elements, so the size of three below shows that the old content is replaced
    // and not added to.
    std::vector<TrainingPose> points(5);
    ASSERT_TRUE(ParseSniperPathPoints(value, points, error)) << error;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].text, kPointA);
    EXPECT_EQ(points[2].position[0], -7.5f);
    EXPECT_EQ(points[2].loweredPosition[2], -73.0f);

    // The value is now an object that holds an array. The function expects the array itself and
    // does not look for a "points" member.
    ASSERT_TRUE(json::JsonValue::Parse(R"({"points":[]})", value, error));
    EXPECT_FALSE(ParseSniperPathPoints(value, points, error));
    EXPECT_EQ(error, "Sniper path points must be an array.");
    EXPECT_TRUE(points.empty());

    ASSERT_TRUE(json::JsonValue::Parse("[" + Quoted(kPointA) + ",\"setpos 1 2 3\"]", value, error));
    // The refusal before this left the vector empty. Filling it again gives the last check
    // meaning, as it must now be cleared, along with the good first point, when the second point
    // fails for lack of a setang part.
    points.resize(2);
    EXPECT_FALSE(ParseSniperPathPoints(value, points, error));
    EXPECT_EQ(error,
              "Sniper path point is invalid: Training pose must be 'setpos x y z;setang "
              "pitch yaw roll'.");
    EXPECT_TRUE(points.empty());
}

// The name must match whole and only letter case is ignored. "weapon_m4a1_silence" is longer than
// one allowed name and one letter short of another, so matching by prefix in either direction
// would let it through. The trailing space in "weapon_awp " is not trimmed, and "awp" without its
// prefix is no match.
TEST(SniperScenarioTest, TheWeaponRuleTakesTheNineRiflesAndSnipersWhole) {
    const struct {
        std::string_view weapon;
        bool allowed;
    } cases[] = {
        {"weapon_ak47", true},          {"weapon_aug", true},
        {"weapon_famas", true},         {"weapon_galilar", true},
        {"weapon_m4a1", true},          {"weapon_m4a1_silencer", true},
        {"weapon_sg556", true},         {"weapon_awp", true},
        {"weapon_ssg08", true},         {"Weapon_SSG08", true},
        {"weapon_deagle", false},       {"weapon_scar20", false},
        {"weapon_awp ", false},         {"awp", false},
        {"weapon_m4a1_silence", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSniperPathWeaponAllowed(c.weapon), c.allowed) << c.weapon;
    }
}

TEST(SniperScenarioTest, ModeAndMovementNames) {
    EXPECT_EQ(SniperPathModeName(SniperPathMode::kCross), "cross");
    EXPECT_EQ(SniperPathModeName(SniperPathMode::kDuel), "duel");
    // A value outside the named modes gets a fixed word, so the function can be called on a mode
    // that has not been checked. The movement names below behave alike.
    EXPECT_EQ(SniperPathModeName(static_cast<SniperPathMode>(2)), "unknown");
    EXPECT_EQ(SniperPathMovementName(SniperPathMovement::kPoints), "points");
    EXPECT_EQ(SniperPathMovementName(SniperPathMovement::kReplay), "replay");
    EXPECT_EQ(SniperPathMovementName(static_cast<SniperPathMovement>(255)), "unknown");
}

TEST(SniperScenarioTest, TheCatalogueListsTheThreeOfficialFiles) {
    const auto catalog = SniperScenarioCatalog();
    // Must stop the test on a mismatch: the loop runs over the catalogue's size but indexes maps,
    // which has three entries, so a longer catalogue would read past its end.
    ASSERT_EQ(catalog.size(), 3u);
    const std::string_view maps[] = {"de_dust2", "de_inferno", "de_mirage"};
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        EXPECT_EQ(catalog[i].map, maps[i]);
        // The path repeats the map name as its folder, so a row whose map and path disagree fails
        // here. The row order is checked as well, since entry i must equal the i-th name.
        EXPECT_EQ(catalog[i].path,
                  "scripts/ai/_v/10/sniper/" + std::string(maps[i]) + "/scenarios.json");
    }
}

}  // namespace
}  // namespace vorelix::content
