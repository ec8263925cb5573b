// The command wall reader and its output: the pose grammar as a table, the offsets between poses
// and placements, the angle rule on huge and non-finite yaws, the document rules and their
// sentences over packs built in the test, and the wall output's lines and escaping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_value.h"
#include "nades/tools/command_wall_config.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::nades {
namespace {

using content::testing::BuildTestPack;
using content::testing::TestBytes;
using content::testing::TestPack;

using WallPlacements = std::vector<CommandWallPlacement>;

constexpr float kWallInf = std::numeric_limits<float>::infinity();

// Compares exactly, with no tolerance, so expected values must be what float arithmetic yields. A
// NaN field would fail even against NaN; tests with such values check the fields themselves.
void ExpectWallPlacement(const CommandWallPlacement& actual, const CommandWallPlacement& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
    EXPECT_EQ(actual.yaw, expected.yaw);
}

// A placement is derived from a pose by lowering z by 44 and turning the yaw by 90 degrees: z 300
// and yaw 45 become 256 and 135, and yaw 270 becomes 360, which wraps to 0. Segments are split at
// semicolons, may come in either order, and are ignored when their keyword is unknown. Position
// needs three numbers and angles need two; words after those are ignored.
TEST(CommandWallConfigTest, PoseGrammar) {
    const struct {
        std::string_view pose;
        // Empty means the pose is refused. A space or tab may follow the keyword but a newline may
        // not, although newlines are accepted between numbers. A plus sign, hexadecimal, commas
        // and a value beyond the float range, such as 3e39, are refused as well.
        std::optional<CommandWallPlacement> placement;
    } cases[] = {
        {"setpos 100 200 300;setang 10 45 0", CommandWallPlacement{100, 200, 256, 135}},
        {"SETPOS 1 2 3 ; SetAng 0 90 0", CommandWallPlacement{1, 2, -41, 180}},
        {"setang 0 0 0;setpos 1 2 3", CommandWallPlacement{1, 2, -41, 90}},
        {"setpos 1 2 3 4;setang 0 0", CommandWallPlacement{1, 2, -41, 90}},
        {"setpos 1 2 3 anything;setang 0 0 x y", CommandWallPlacement{1, 2, -41, 90}},
        {"\r\n\tsetpos\t1\r\n2 \t 3\t;\tsetang  -5 -90 ;", CommandWallPlacement{1, 2, -41, 0}},
        {"bind x;setpos 1 2 3;echo;setang 0 0 0;", CommandWallPlacement{1, 2, -41, 90}},
        {"setpos -1.5e2 .5 7.;setang 0 1E1 0", CommandWallPlacement{-150, 0.5F, -37, 100}},
        {"setpos 1 2 3;setang nan 0 0", CommandWallPlacement{1, 2, -41, 90}},  // pitch unused
        {"setpos 1 2 3;setang 0 -180 0", CommandWallPlacement{1, 2, -41, -90}},
        {"setpos 1 2 3;setang 0 270 0", CommandWallPlacement{1, 2, -41, 0}},
        // The later segment with the same keyword decides, failed or not.
        {"setpos 1 2 3;setang 0 0 0;setpos 4 5 6", CommandWallPlacement{4, 5, -38, 90}},
        {"setpos 1 2 3;setang 0 0 0;setpos 4 5", std::nullopt},
        {"setpos x;setpos 1 2 3;setang 0 0 0", CommandWallPlacement{1, 2, -41, 90}},
        {"setpos 1 2 3;setang 0 0 0;setang 0", std::nullopt},
        {"setang 0 90 0", std::nullopt},
        {"setpos 1 2 3", std::nullopt},
        {"setpos1 2 3;setang 0 0 0", std::nullopt},
        {"setpos 1 2 3;setang0 0 0", std::nullopt},
        {"setpos\n1 2 3;setang 0 0 0", std::nullopt},
        {"setpos;setang 0 0 0", std::nullopt},
        {"setpos 1 2 +3;setang 0 0 0", std::nullopt},
        {"setpos 1 2 3e39;setang 0 0 0", std::nullopt},
        {"setpos 0x10 2 3;setang 0 0 0", std::nullopt},
        {"setpos 1,2,3;setang 0 0 0", std::nullopt},
        {"setpos 1 2 nan(1);setang 0 0 0", std::nullopt},
        {"setpos 1 2 3;setang 0 -- 0", std::nullopt},
        {"", std::nullopt},
        {";;;", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pose);
        const std::optional<CommandWallPlacement> placement = ParseWallPose(c.pose);
        // Stops the test on a mismatch, so the expected placement below is dereferenced only when
        // it has a value.
        ASSERT_EQ(placement.has_value(), c.placement.has_value());
        if (placement) {
            ExpectWallPlacement(*placement, *c.placement);
        }
    }
}

// The words for infinity and NaN are read as numbers in any letter case, so a parsed pose may hold
// a position that is not finite. Parsing and validity are separate steps: IsValidWallPlacement is
// what turns such a position down.
TEST(CommandWallConfigTest, NonFiniteWordsReadButANonFiniteYawIsSkipped) {
    const std::optional<CommandWallPlacement> infinite_position =
        ParseWallPose("setpos INF -Infinity NaN;setang 0 0 0");
    ASSERT_TRUE(infinite_position.has_value());
    EXPECT_EQ(infinite_position->x, kWallInf);
    EXPECT_EQ(infinite_position->y, -kWallInf);
    EXPECT_TRUE(std::isnan(infinite_position->z));
    EXPECT_FALSE(IsValidWallPlacement(*infinite_position));

    // The yaw is different from the position because it must be brought into range, and a value
    // that is not finite has no remainder after whole turns. The pose is therefore refused during
    // parsing.
    for (const std::string_view pose :
         {"setpos 0 0 0;setang 0 inf 0", "setpos 0 0 0;setang 0 -inf 0",
          "setpos 0 0 0;setang 0 nan 0"}) {
        EXPECT_EQ(ParseWallPose(pose), std::nullopt) << pose;
    }
    // A huge yaw ends, and comes out in range.
    const std::optional<CommandWallPlacement> huge = ParseWallPose("setpos 0 0 0;setang 0 1e30 0");
    // Floats near 1e30 lie about 7.6e22 apart, so the added 90 degrees vanish and the result is
    // that of 1e30 itself.
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->yaw, 120.0F);  // 1e30 as a float is 120 more than a whole number of turns
}

// Both ends belong to the range: 180 and -180 stay as they are, though they mean the same
// direction, and 540 and -540 keep their sign on the way to them. Just past the end the value
// wraps, as in 180.5 - 360 = -179.5. The huge rows rule out repeated subtraction of 360, which
// would leave 1e30 unchanged and never finish. The largest float happens to be an exact multiple
// of 360, hence 0.
TEST(CommandWallConfigTest, AnglesStayWithinHalfATurnEitherWay) {
    const struct {
        float angle;
        float expected;
    } cases[] = {
        {0, 0},
        {180, 180},
        {-180, -180},
        {180.5F, -179.5F},
        {-180.5F, 179.5F},
        {360, 0},
        {540, 180},
        {-540, -180},
        {725, 5},
        {-725, -5},
        {1e30F, 120},
        {-1e30F, -120},
        {-0.0F, -0.0F},
        {std::numeric_limits<float>::max(), 0},
    };
    for (const auto& c : cases) {
        const std::optional<float> normalized = NormalizeAngle180(c.angle);
        ASSERT_TRUE(normalized.has_value()) << c.angle;
        EXPECT_EQ(*normalized, c.expected) << c.angle;
        // Equality treats 0.0 and -0.0 as the same, so the sign needs its own check: negative zero
        // must stay negative, and 360 must give positive zero.
        EXPECT_EQ(std::signbit(*normalized), std::signbit(c.expected)) << c.angle;
    }
    EXPECT_EQ(NormalizeAngle180(kWallInf), std::nullopt);
    EXPECT_EQ(NormalizeAngle180(-kWallInf), std::nullopt);
    EXPECT_EQ(NormalizeAngle180(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

// Writing reverses the reading: z goes up by 44 and the yaw back by 90, then into range, as in
// -100 - 90 = -190, written as 170. Pitch and roll are not part of a placement and are written as
// zero. Formatting does not refuse values that are not finite; an infinite yaw is written as
// "inf", which ParseWallPose would then refuse.
TEST(CommandWallConfigTest, PlacementsWriteBackAsPoses) {
    const struct {
        CommandWallPlacement placement;
        std::string_view pose;
    } cases[] = {
        {{100, 200, 256, 135},
         "setpos 100.000000 200.000000 300.000000;setang 0.000000 45.000000 0.000000"},
        {{1, 2, -41, 180}, "setpos 1.000000 2.000000 3.000000;setang 0.000000 90.000000 0.000000"},
        {{0, 0, -44, -90},
         "setpos 0.000000 0.000000 0.000000;setang 0.000000 -180.000000 0.000000"},
        {{-0.0F, 0.1F, 0, -100},
         "setpos -0.000000 0.100000 44.000000;setang 0.000000 170.000000 0.000000"},
        {{0, 0, -44, 1e30F},
         "setpos 0.000000 0.000000 0.000000;setang 0.000000 120.000000 0.000000"},
        {{kWallInf, 0, 0, kWallInf}, "setpos inf 0.000000 44.000000;setang 0.000000 inf 0.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatWallPose(c.placement), c.pose);
    }
    // What is written reads back as the same placement.
    const CommandWallPlacement placement{-1234.5F, 987.25F, 12.75F, -33.5F};
    // The round trip is exact because these values, and their sums with 44 and 90, are multiples
    // of a quarter and fit in six decimals. A value needing more decimals could come back changed.
    const std::optional<CommandWallPlacement> read = ParseWallPose(FormatWallPose(placement));
    ASSERT_TRUE(read.has_value());
    ExpectWallPlacement(*read, placement);

    EXPECT_EQ(FormatFixed6(std::numeric_limits<float>::max()),
              "340282346638528859811704183484516925440.000000");
    // The longest text for a finite float: a sign, 39 digits, the point and six decimals make 47
    // characters. A buffer of fixed size has to hold that much.
    EXPECT_EQ(FormatFixed6(-std::numeric_limits<float>::max()).size(), 47u);
}

// Coordinates may reach 10000000 on either side of zero, inclusive; the next whole number, still
// exact as a float, is refused. The yaw only has to be finite, since any finite angle can be
// brought into range.
TEST(CommandWallConfigTest, PlacementValidity) {
    const struct {
        CommandWallPlacement placement;
        bool valid;
    } cases[] = {
        {{0, 0, 0, 0}, true},
        {{10000000, -10000000, 10000000, 1e30F}, true},
        {{10000001, 0, 0, 0}, false},
        {{0, 0, -10000001, 0}, false},
        {{0, std::numeric_limits<float>::quiet_NaN(), 0, 0}, false},
        {{0, 0, 0, kWallInf}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidWallPlacement(c.placement), c.valid)
            << c.placement.x << " " << c.placement.y << " " << c.placement.z << " "
            << c.placement.yaw;
    }
}

// Names are trimmed and put in lower case, and "de_" goes in front when it is missing and there is
// no '/'. Then the part after the last separator is kept, so "maps\de_dust2" becomes
// "de_maps\de_dust2" and then "de_dust2". If nothing follows the separator the name stays whole,
// and an empty name gets no prefix.
TEST(CommandWallConfigTest, MapNamesNormalizeToTheirLastPart) {
    const struct {
        std::string_view name;
        std::string_view normalized;
    } cases[] = {
        {"de_dust2", "de_dust2"},       {" DE_Dust2 ", "de_dust2"},
        {"dust2", "de_dust2"},          {"workshop/123/de_dust2", "de_dust2"},
        {"maps\\de_dust2", "de_dust2"},  // no '/': "de_" goes in front, then the cut
        {"workshop/", "workshop/"},     {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeCommandWallMapName(c.name), c.normalized) << c.name;
    }
}

// Files the document under the key made from the very path that Load looks up, so the tests follow
// a change of that path.
TestPack WallPackWithDocument(std::string_view document) {
    return BuildTestPack({.entries = {{.key = content::MakeContentKey(kCommandWallContentPath).key,
                                       .content = TestBytes(document)}}});
}

struct WallLoadOutcome {
    bool ok = false;
    // Independent of ok: a map without an entry is ok but not found, while a matching entry with a
    // bad getpos is found but not ok.
    bool found = false;
    WallPlacements placements;
    std::string error;
    std::string field;  // the refusal's field path
};

// Uses the form of Load that reports a plain error text. The store is a pointer because a null
// store is one of the cases. Every output starts with a wrong value, so a path that forgets to
// reset one shows up in the checks.
WallLoadOutcome LoadWallsFrom(const content::PackedContentStore* store, std::string_view map) {
    WallLoadOutcome outcome;
    outcome.found = true;  // stale outputs must go
    outcome.placements.resize(2);
    outcome.error = "stale";
    outcome.ok =
        CommandWallConfig::Load(store, map, outcome.placements, outcome.found, outcome.error);
    return outcome;
}

// Through the status form, which adds the refusal's field path.
WallLoadOutcome LoadWallDocument(std::string_view document, std::string_view map) {
    const TestPack pack = WallPackWithDocument(document);
    content::PackedContentStore store;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns one. If opening failed, Load would still run and the row
    // would fail on its own checks.
    EXPECT_TRUE(pack.OpenIn(store));
    WallLoadOutcome outcome;
    outcome.found = true;  // stale outputs must go
    outcome.placements.resize(2);
    const runtime::Status status =
        CommandWallConfig::Load(&store, map, outcome.placements, outcome.found);
    outcome.ok = status.IsOk();
    outcome.error = status.Message();
    outcome.field = status.Field();
    return outcome;
}

// The entries are joined by the caller, commas included; an empty text gives an empty array.
std::string WallMaps(std::string_view entries) {
    return R"({"maps": [)" + std::string(entries) + "]}";
}

// Three poses but only two placements: the middle one has no setpos and is skipped without
// refusing the document.
constexpr std::string_view kDust2WallEntry =
    R"({"map": "de_dust2", "getpos": ["setpos 1 2 3;setang 0 0 0", "setang 0 90 0",
                                       "setpos 4 5 6;setang 0 90 0"]})";

// Two kinds of bad pose are told apart. A non-empty string that does not parse is skipped, while
// an empty string or another type refuses the whole document. Entries are read in order until the
// normalized names match, so faults matter only up to that entry.
TEST(CommandWallConfigTest, DocumentRulesAndTheirSentences) {
    // A std::string, because the rows below join it to literals with +.
    const std::string dust2(kDust2WallEntry);
    const struct {
        std::string_view name;
        // Owns its text, since many rows build the document while the table is made; a view would
        // be left pointing at a destroyed temporary.
        std::string document;
        std::string_view map;
        bool ok;
        // Becomes true as soon as the name matches, before getpos is checked, so the rows with a
        // bad getpos expect a refusal together with true.
        bool found;
        // A refusal leaves no partial result: in the row with an empty second pose the first one
        // is good, yet the count is 0.
        std::size_t placements;
        // The sentences count from 1, and once the entry's name is known they quote it as the
        // document has it: 'Dust2', not the normalized "de_dust2".
        std::string_view error;
        // Field paths count from 0, unlike the sentences: "map entry #2" goes with maps[1], and
        // "getpos #2" with getpos[1]. The path is empty when the root itself is at fault or
        // nothing is refused.
        std::string_view field;
    } cases[] = {
        {"root an array", "[]", "de_dust2", false, false, 0, "root must be a JSON object.", ""},
        {"no maps", "{}", "de_dust2", false, false, 0, "field 'maps' must be an array.", "maps"},
        {"maps an object", R"({"maps": {}})", "de_dust2", false, false, 0,
         "field 'maps' must be an array.", "maps"},
        {"maps empty", WallMaps(""), "de_dust2", true, false, 0, "", ""},
        {"no entry for the map", WallMaps(dust2), "de_nuke", true, false, 0, "", ""},
        {"usable poses only", WallMaps(dust2), "de_dust2", true, true, 2, "", ""},
        {"name in another case", WallMaps(dust2), "DE_DUST2", true, true, 2, "", ""},
        {"name with spaces", WallMaps(dust2), " de_dust2 ", true, true, 2, "", ""},
        {"name without de_", WallMaps(dust2), "dust2", true, true, 2, "", ""},
        {"workshop path", WallMaps(dust2), "workshop/123/de_dust2", true, true, 2, "", ""},
        {"entry name normalized too",
         WallMaps(R"({"map": "Dust2", "getpos": ["setpos 0 0 0;setang 0 0 0"]})"), "de_dust2", true,
         true, 1, "", ""},
        {"getpos empty", WallMaps(R"({"map": "de_dust2", "getpos": []})"), "de_dust2", true, true,
         0, "", ""},
        {"entry not an object", WallMaps(R"(7, )" + dust2), "de_dust2", false, false, 0,
         "map entry #1 must be an object.", "maps[0]"},
        {"map missing", WallMaps(R"({"getpos": []})"), "de_dust2", false, false, 0,
         "map entry #1: field 'map' is required.", "maps[0].map"},
        {"map null", WallMaps(R"({"map": "de_nuke"}, {"map": null})"), "de_dust2", false, false, 0,
         "map entry #2: field 'map' is required.", "maps[1].map"},
        {"map a number", WallMaps(R"({"map": 2})"), "de_dust2", false, false, 0,
         "map entry #1: field 'map' must be a non-empty string.", "maps[0].map"},
        {"map empty", WallMaps(R"({"map": "de_nuke"}, {"map": ""})"), "de_dust2", false, false, 0,
         "map entry #2: field 'map' must be a non-empty string.", "maps[1].map"},
        {"getpos missing", WallMaps(R"({"map": "Dust2"})"), "de_dust2", false, true, 0,
         "map entry 'Dust2' field 'getpos' must be an array.", "maps[0].getpos"},
        {"getpos a text", WallMaps(R"({"map": "de_dust2", "getpos": "setpos 1 2 3"})"), "de_dust2",
         false, true, 0, "map entry 'de_dust2' field 'getpos' must be an array.", "maps[0].getpos"},
        {"pose empty",
         WallMaps(R"({"map": "de_dust2", "getpos": ["setpos 1 2 3;setang 0 0 0", ""]})"),
         "de_dust2", false, true, 0, "map entry 'de_dust2' getpos #2 must be a non-empty string.",
         "maps[0].getpos[1]"},
        {"pose a number", WallMaps(R"({"map": "de_dust2", "getpos": [1]})"), "de_dust2", false,
         true, 0, "map entry 'de_dust2' getpos #1 must be a non-empty string.",
         "maps[0].getpos[0]"},
        // Only the entries up to the match are checked; the getpos of others is never read.
        {"earlier entry's getpos unread", WallMaps(R"({"map": "de_nuke", "getpos": 5}, )" + dust2),
         "de_dust2", true, true, 2, "", ""},
        {"later entries unread",
         WallMaps(dust2 + R"(, {"map": "dust2", "getpos": []}, 7, {"map": 1})"), "de_dust2", true,
         true, 2, "", ""},
        {"first getpos member counts",
         WallMaps(R"({"map": "de_dust2", "getpos": [], "getpos": 5})"), "de_dust2", true, true, 0,
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WallLoadOutcome outcome = LoadWallDocument(c.document, c.map);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.found, c.found);
        EXPECT_EQ(outcome.placements.size(), c.placements);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.field, c.field);
    }

    // The table checks only how many placements come out; this checks which ones, and that they
    // keep the document's order around the skipped pose.
    const WallLoadOutcome loaded = LoadWallDocument(WallMaps(dust2), "de_dust2");
    // Fatal, because the next lines index both elements.
    ASSERT_EQ(loaded.placements.size(), 2u);
    ExpectWallPlacement(loaded.placements[0], {1, 2, -41, 90});
    ExpectWallPlacement(loaded.placements[1], {4, 5, -38, 180});
}

// Follows the steps of Load before any rule of the document applies: a ready store, the entry,
// then the parse. Each step has its own sentence, and a failure at any of them leaves found false
// and the placements empty.
TEST(CommandWallConfigTest, UnreadableDocuments) {
    const std::string_view path = kCommandWallContentPath;
    // A sound pack that opens normally but holds another path, so the failure comes from the
    // lookup and not from the pack.
    const TestPack without_entry = BuildTestPack(
        {.entries = {{.key = content::MakeContentKey("scripts/ai/_v/10/nades/other.json").key,
                      .content = TestBytes("{}")}}});
    // The stored bytes differ from the declared content but have the same length, so only the hash
    // can reveal the difference. Both are valid JSON, so the parser would not have noticed.
    const TestPack tampered =
        BuildTestPack({.entries = {{.key = content::MakeContentKey(kCommandWallContentPath).key,
                                    .content = TestBytes("{}"),
                                    .stored = TestBytes("[]")}}});
    const TestPack unparsable = WallPackWithDocument(R"({"maps": [)");
    json::JsonValue ignored;
    std::string parser_text;
    // Run for its error text: the expected sentence is built from what the parser says about the
    // same document, so a change in the parser's wording does not break this test.
    ASSERT_FALSE(json::JsonValue::Parse(R"({"maps": [)", ignored, parser_text));

    const struct {
        std::string_view name;
        const TestPack* pack;  // null: no store; the pack itself: a closed store
        bool open;
        std::string error;
    } cases[] = {
        {"no store", nullptr, false, "Nades command wall ContentStore is not ready."},
        {"closed store", &tampered, false, "Nades command wall ContentStore is not ready."},
        {"entry missing", &without_entry, true,
         "Nades command wall content could not be opened: " + std::string(path) +
             " (content error=entry-missing)."},
        {"entry mismatched", &tampered, true,
         "Nades command wall content could not be opened: " + std::string(path) +
             " (content error=entry-hash-mismatch)."},
        {"unparsable", &unparsable, true,
         "Nades command wall JSON parse failed: " + parser_text + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content::PackedContentStore store;
        // When not opened, the store exists but is not ready, and Load must answer as it does for
        // a null pointer.
        if (c.open) {
            ASSERT_TRUE(c.pack->OpenIn(store));
        }
        // The helper fills the outputs with stale values first, so the checks below show that they
        // were cleared and not merely left alone.
        const WallLoadOutcome outcome =
            LoadWallsFrom(c.pack == nullptr ? nullptr : &store, "de_dust2");
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.found);
        EXPECT_TRUE(outcome.placements.empty());
        EXPECT_EQ(outcome.error, c.error);
    }
}

// Each pose is a line of its own, with a comma after all but the last, as JSON allows no trailing
// comma. Without placements the brackets stay on their two lines with nothing between. The second
// pose shows the reverse conversion on zeros: z 0 becomes 44 and yaw 0 becomes -90.
TEST(CommandWallConfigTest, WallOutputLines) {
    const std::vector<std::string> three = BuildWallOutputLines(
        "de_dust2",
        std::vector<CommandWallPlacement>{{1, 2, -41, 90}, {0, 0, 0, 0}, {5, 5, 5, 180}});
    const std::vector<std::string> expected = {
        "{",
        "  \"map\": \"de_dust2\",",
        "  \"getpos\": [",
        "    \"setpos 1.000000 2.000000 3.000000;setang 0.000000 0.000000 0.000000\",",
        "    \"setpos 0.000000 0.000000 44.000000;setang 0.000000 -90.000000 0.000000\",",
        "    \"setpos 5.000000 5.000000 49.000000;setang 0.000000 90.000000 0.000000\"",
        "  ]",
        "}",
    };
    EXPECT_EQ(three, expected);
    EXPECT_EQ(BuildWallOutputLines("de_mirage", {}),
              (std::vector<std::string>{"{", "  \"map\": \"de_mirage\",", "  \"getpos\": [", "  ]",
                                        "}"}));

    // The map name is written as given, escaped: the lines paste back as valid JSON.
    const std::string odd_name = "a\"b\\c\td\ne\rf\x01g\bh/\xC3\xA9";
    const std::vector<std::string> lines =
        BuildWallOutputLines(odd_name, std::vector<CommandWallPlacement>{{1, 2, 3, 4}});
    EXPECT_EQ(lines[1], "  \"map\": \"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\\bh/\xC3\xA9\",");
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    json::JsonValue root;
    std::string parse_error;
    ASSERT_TRUE(json::JsonValue::Parse(joined, root, parse_error)) << parse_error;
    // Parsing undoes the escaping, so equality with the original name shows that no character was
    // lost or altered.
    EXPECT_EQ(*root.FindMember("map")->AsString(), odd_name);
    // Cuts the escaped name out of the line: 10 characters stand before it, two spaces, the quoted
    // key, a colon, a space and the opening quote, and 2 after it, the closing quote and the
    // comma. That is why the length is reduced by 12.
    EXPECT_EQ(EscapeWallOutputText(odd_name), lines[1].substr(10, lines[1].size() - 12));
}

}  // namespace
}  // namespace vorelix::nades
