// The Nades spawn reader over packs built in the test: the map-name rule, the entry rules with
// the gaps they leave, the document rules and their sentences, and the store's counters and
// status texts across loads.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_field_reader.h"
#include "json/json_value.h"
#include "nades/tools/nades_spawn_data.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::nades {
namespace {

using content::ContentPackStatus;
using content::testing::BuildTestPack;
using content::testing::TestBytes;
using content::testing::TestPack;

// Both the key under which the test packs file their document and the path that the error
// sentences quote, so it has to match the de_dust2 row of the index exactly.
constexpr std::string_view kDust2SpawnPath = "scripts/ai/_v/10/nades/spawns/de_dust2.json";
// The smallest entry that loads: origin and angles are required, while priority and hammerUniqueId
// may be left out.
constexpr std::string_view kValidSpawnEntry = R"({"origin": "10 20 30", "angles": "0 0 0"})";

// Files the document under the key made from `path`. A load finds it only when the index row of
// the requested map leads to the same path, so passing another map's path gives a pack that opens
// but lacks the entry.
TestPack SpawnPackWith(std::string_view path, std::string_view document) {
    return BuildTestPack(
        {.entries = {{.key = content::MakeContentKey(path).key, .content = TestBytes(document)}}});
}

// The store keeps a plain pointer to `contents`, so `contents` must outlive every load made
// through the returned store.
NadesSpawnStore SpawnStoreOver(const content::PackedContentStore& contents) {
    NadesSpawnStore store;
    store.contentStore = &contents;
    store.ready = contents.IsOpen();
    store.indexedMaps = NadesSpawnContentIndex().size();
    return store;
}

// What one load leaves behind, gathered so that a test can check the result, the points and the
// store after the pack itself has gone out of scope.
struct SpawnLoadOutcome {
    bool ok = false;
    std::vector<NadesSpawnPoint> points;
    std::string error;
    std::string field;  // the refusal's field path
    NadesSpawnStore store;
};

// Loads "de_dust2" from a pack holding `document` as its spawn document.
SpawnLoadOutcome LoadSpawnDocument(std::string_view document) {
    const TestPack pack = SpawnPackWith(kDust2SpawnPath, document);
    content::PackedContentStore contents;
    EXPECT_TRUE(pack.OpenIn(contents));
    SpawnLoadOutcome outcome;
    outcome.store = SpawnStoreOver(contents);
    outcome.points.resize(3);  // stale outputs must go
    // This overload returns a Status carrying both the sentence and the field path. The overload
    // that fills an error string and returns a bool is exercised by the test that runs one store
    // across several loads.
    const runtime::Status status = LoadNadesSpawnData(outcome.store, "de_dust2", outcome.points);
    outcome.ok = status.IsOk();
    outcome.error = status.Message();
    outcome.field = status.Field();
    outcome.store.contentStore = nullptr;  // the contents go with this scope
    return outcome;
}

// The entries are pasted in unchecked, so callers can pass malformed ones and must write the
// commas themselves: "1, 2" becomes {"ct": [1, 2]}.
std::string CtSpawnDocument(std::string_view entries) {
    return std::string(R"({"ct": [)") + std::string(entries) + "]}";
}

// The index row a requested map name finds, searched in order; empty for none.
std::string_view SpawnRowFor(std::string_view requested) {
    for (const NadesSpawnContentRow& row : NadesSpawnContentIndex()) {
        // The row's name comes first and the requested name second. The order matters, because the
        // two sides are not treated alike when "de_" is added or dropped.
        if (SpawnMapNamesMatch(row.mapName, requested)) {
            return row.mapName;
        }
    }
    return {};
}

// The error sentences and the packs built here rely on the path pattern checked below. Each path
// must also make a valid content key, or the map would be listed and yet could never be looked up.
TEST(NadesSpawnDataTest, IndexRowsNameTheirMapsDocuments) {
    ASSERT_EQ(NadesSpawnContentIndex().size(), 10u);
    EXPECT_EQ(NadesSpawnContentIndex().front().mapName, "de_ancient");
    EXPECT_EQ(NadesSpawnContentIndex().back().mapName, "de_vertigo");
    for (const NadesSpawnContentRow& row : NadesSpawnContentIndex()) {
        EXPECT_EQ(row.contentPath,
                  "scripts/ai/_v/10/nades/spawns/" + std::string(row.mapName) + ".json");
        EXPECT_EQ(content::MakeContentKey(row.contentPath).status,
                  content::ContentKeyStatus::kValid);
    }
}

// Normalizing trims white space, keeps what follows the last slash or backslash, drops a ".bsp"
// ending and lowers the case. " maps/de_dust2.bsp " goes through "de_dust2.bsp" to "de_dust2". The
// ending is tested before the case is lowered, which is why "de_dust2.BSP" keeps it and ends up as
// "de_dust2.bsp", matching no row.
TEST(NadesSpawnDataTest, RequestedMapNamesFindTheirRow) {
    const struct {
        std::string_view requested;
        std::string_view normalized;
        std::string_view row;
    } cases[] = {
        {"de_dust2", "de_dust2", "de_dust2"},
        {"DE_DUST2", "de_dust2", "de_dust2"},
        {" maps/de_dust2.bsp ", "de_dust2", "de_dust2"},
        {"workshop/123/de_dust2", "de_dust2", "de_dust2"},
        {"workshop\\123\\de_dust2", "de_dust2", "de_dust2"},
        {"\tdust2\n", "dust2", "de_dust2"},
        {"Mirage", "mirage", "de_mirage"},
        // The suffix test is case-sensitive, and only the part after the separator counts.
        {"de_dust2.BSP", "de_dust2.bsp", ""},
        {"maps/.bsp", "", ""},
        {"de_dust2/", "", ""},
        {"cs_office", "cs_office", ""},
        {"", "", ""},
        {"de_", "de_", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeSpawnMapName(c.requested), c.normalized) << c.requested;
        // Matching also allows for a missing "de_", so "Mirage" becomes "mirage" and finds
        // de_mirage. A bare "de_" or an empty name finds nothing, and the empty view stands for
        // that.
        EXPECT_EQ(SpawnRowFor(c.requested), c.row) << c.requested;
    }
    // "de_" is dropped from the requested name only, and added only to a name without it.
    EXPECT_TRUE(SpawnMapNamesMatch("dust2", "de_dust2"));
    // Whole names are compared: containing the other name, or extending it at either end, is not a
    // match.
    EXPECT_FALSE(SpawnMapNamesMatch("de_dust2", "xde_dust2"));
    EXPECT_FALSE(SpawnMapNamesMatch("de_dust2", "de_de_dust2x"));
}

// The id joins the side and the entry's zero-based position, while the label is that position plus
// one, so the first ct entry is "ct:0" with label "1".
TEST(NadesSpawnDataTest, OneEntryBecomesAFullPoint) {
    const SpawnLoadOutcome outcome = LoadSpawnDocument(
        R"({"ct": [{"origin": "1 2 3", "angles": "0 90 0"}], "ctVisualZOffset": 4})");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    ASSERT_EQ(outcome.points.size(), 1u);
    const NadesSpawnPoint& point = outcome.points[0];
    EXPECT_EQ(point.id, "ct:0");
    EXPECT_EQ(point.label, "1");
    EXPECT_EQ(point.side, "ct");
    EXPECT_EQ(point.command,
              "setpos 1.000000 2.000000 3.000000;setang 0.000000 90.000000 0.000000");
    EXPECT_EQ(point.hammerUniqueId, "");
    EXPECT_EQ(point.origin, (std::array<float, 3>{1, 2, 3}));
    // The side's offset is added to the height alone: 3 + 4 = 7. The origin itself and the setpos
    // command keep the unshifted 3.
    EXPECT_EQ(point.visualOrigin, (std::array<float, 3>{1, 2, 7}));
    EXPECT_EQ(point.angles, (std::array<float, 3>{0, 90, 0}));
    // The visual yaw comes from the document's field for the side, not from the entry's angles.
    // That field is absent here, so the result is 0 although the entry looks along 90.
    EXPECT_EQ(point.visualYaw, 0.0F);
    EXPECT_EQ(point.priority, 0);
    EXPECT_TRUE(outcome.store.ready);
    EXPECT_EQ(outcome.store.loadedPoints, 1u);
    EXPECT_EQ(outcome.store.invalidCount, 0u);
    EXPECT_EQ(outcome.store.failures, 0u);
    EXPECT_EQ(outcome.store.lastError, "");
    EXPECT_EQ(outcome.store.mapName, "de_dust2");
}

// Floats between 128 and 256 are about 0.0000153 apart, so -179.99999 is stored as roughly
// -179.9999847 and printed as -179.999985. A command built from the source text would show other
// digits. The -0 angle keeps its sign as -0.000000.
TEST(NadesSpawnDataTest, TheCommandPrintsTheParsedFloatsWithSixDecimals) {
    const SpawnLoadOutcome outcome = LoadSpawnDocument(
        CtSpawnDocument(R"({"origin": "-1.5e2 .1 7.", "angles": "-0 -179.99999 1e-3"})"));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.points.size(), 1u);
    // The float nearest 0.1 and the rounding of -179.99999 show the numbers are the floats'.
    EXPECT_EQ(outcome.points[0].command,
              "setpos -150.000000 0.100000 7.000000;setang -0.000000 -179.999985 0.001000");
}

// Each entry comes first in "ct", before a valid one: a valid entry gives two points, an
// invalid one leaves the valid entry alone under its own position.
TEST(NadesSpawnDataTest, EntryRules) {
    // Null is treated differently by member: a null origin refuses the entry, while a null
    // priority or hammerUniqueId counts as absent and leaves 0 or the empty text. A priority must
    // be a whole number within int32, however it is written: -2147483648.0 loads, while 2.5 and
    // 3000000000 do not.
    const struct {
        std::string_view name;
        std::string_view entry;
        bool valid;
        // The row for the int32 minimum writes it as -2147483647 - 1 because 2147483648, to which
        // the minus sign would be applied, does not fit an int.
        std::int32_t priority = 0;
        std::string_view hammer_id = "";
    } cases[] = {
        {"not an object", "5", false},
        {"array", "[]", false},
        {"origin missing", R"({"angles": "0 0 0"})", false},
        {"origin null", R"({"origin": null, "angles": "0 0 0"})", false},
        {"origin number", R"({"origin": 1, "angles": "0 0 0"})", false},
        {"angles missing", R"({"origin": "1 2 3"})", false},
        {"origin of two numbers", R"({"origin": "1 2", "angles": "0 0 0"})", false},
        {"origin of four numbers", R"({"origin": "1 2 3 4", "angles": "0 0 0"})", false},
        {"origin with commas", R"({"origin": "1,2,3", "angles": "0 0 0"})", false},
        {"origin with a plus", R"({"origin": "1 2 +3", "angles": "0 0 0"})", false},
        {"origin in hexadecimal", R"({"origin": "0x10 2 3", "angles": "0 0 0"})", false},
        {"origin beyond float", R"({"origin": "1e39 2 3", "angles": "0 0 0"})", false},
        {"origin with a trailing letter", R"({"origin": "1 2 3f", "angles": "0 0 0"})", false},
        {"angles with nan", R"({"origin": "1 2 3", "angles": "0 0 nan"})", false},
        {"angles with inf", R"({"origin": "1 2 3", "angles": "inf 0 0"})", false},
        {"origin spaced", R"({"origin": "  1\t2 3  ", "angles": "0 0 0"})", true},
        {"origin spaced by VT and FF", R"({"origin": "1\u000b2\f3\r\n", "angles": "0 0 0"})", true},
        {"priority fractional", R"({"origin": "1 2 3", "angles": "0 0 0", "priority": 2.5})",
         false},
        {"priority text", R"({"origin": "1 2 3", "angles": "0 0 0", "priority": "5"})", false},
        {"priority above int32",
         R"({"origin": "1 2 3", "angles": "0 0 0", "priority": 3000000000})", false},
        {"priority below int32",
         R"({"origin": "1 2 3", "angles": "0 0 0", "priority": -2147483649})", false},
        {"priority negative", R"({"origin": "1 2 3", "angles": "0 0 0", "priority": -7})", true,
         -7},
        {"priority null", R"({"origin": "1 2 3", "angles": "0 0 0", "priority": null})", true, 0},
        {"priority int32 max", R"({"origin": "1 2 3", "angles": "0 0 0", "priority": 2147483647})",
         true, 2147483647},
        {"priority int32 min",
         R"({"origin": "1 2 3", "angles": "0 0 0", "priority": -2147483648.0})", true,
         -2147483647 - 1},
        {"hammer id number", R"({"origin": "1 2 3", "angles": "0 0 0", "hammerUniqueId": 12})",
         false},
        {"hammer id null", R"({"origin": "1 2 3", "angles": "0 0 0", "hammerUniqueId": null})",
         true},
        {"hammer id text", R"({"origin": "1 2 3", "angles": "0 0 0", "hammerUniqueId": "h-7"})",
         true, 0, "h-7"},
        {"first member counts",
         R"({"origin": "1 2 3", "angles": "0 0 0", "priority": 3, "priority": "x"})", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SpawnLoadOutcome outcome = LoadSpawnDocument(
            CtSpawnDocument(std::string(c.entry) + ", " + std::string(kValidSpawnEntry)));
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.error, "");
        // Taking the last point is sound only after the check that the load succeeded, since a
        // load that finds no valid point fails. The position counts array elements rather than
        // loaded points, so this entry is "ct:1" with label "2" in both branches.
        const NadesSpawnPoint& last = outcome.points.back();
        EXPECT_EQ(last.id, "ct:1");
        EXPECT_EQ(last.label, "2");
        if (c.valid) {
            ASSERT_EQ(outcome.points.size(), 2u);
            EXPECT_EQ(outcome.points[0].id, "ct:0");
            EXPECT_EQ(outcome.points[0].origin, (std::array<float, 3>{1, 2, 3}));
            EXPECT_EQ(outcome.points[0].priority, c.priority);
            EXPECT_EQ(outcome.points[0].hammerUniqueId, c.hammer_id);
            EXPECT_EQ(outcome.store.invalidCount, 0u);
            EXPECT_EQ(outcome.store.lastError, "");
        } else {
            ASSERT_EQ(outcome.points.size(), 1u);
            EXPECT_EQ(outcome.store.invalidCount, 1u);
            // A partial load is still a success: the caller's error stays empty and `failures`
            // does not move. The skipped entry shows only in the store, through this sentence and
            // the invalid count.
            EXPECT_EQ(outcome.store.lastError,
                      "Nades spawn content had invalid entries; valid entries were loaded.");
            EXPECT_EQ(outcome.store.failures, 0u);
        }
    }
}

// The ct points come out first whatever order the document has. The numbers 7 and 8 are skipped
// but still use up positions 1 and 2, so the next T point is "t:3" with label "4".
TEST(NadesSpawnDataTest, SidesVisualFieldsAndGaps) {
    // T before CT in the document, a gap in the T array, each side's own visual values.
    const SpawnLoadOutcome outcome = LoadSpawnDocument(R"({
        "t": [{"origin": "1 1 1", "angles": "0 0 0"}, 7, 8,
              {"origin": "4 4 4", "angles": "0 45 0"}],
        "ct": [{"origin": "9 9 9", "angles": "0 180 0"}],
        "ctVisualYawDegrees": -90, "tVisualYawDegrees": 30.5, "tVisualZOffset": -2,
        "ctVisualZOffset": null})");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.points.size(), 3u);
    // The expected heights are origin plus offset: with the T offset of -2, 1 becomes -1 and 4
    // becomes 2. The null ct offset counts as 0 and leaves 9 as it is.
    const struct {
        std::string_view id, label, side;
        float visual_yaw, visual_z;
    } expected[] = {
        {"ct:0", "1", "ct", -90.0F, 9.0F},
        {"t:0", "1", "t", 30.5F, -1.0F},
        {"t:3", "4", "t", 30.5F, 2.0F},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome.points[i].id, expected[i].id);
        EXPECT_EQ(outcome.points[i].label, expected[i].label);
        EXPECT_EQ(outcome.points[i].side, expected[i].side);
        EXPECT_EQ(outcome.points[i].visualYaw, expected[i].visual_yaw);
        EXPECT_EQ(outcome.points[i].visualOrigin[2], expected[i].visual_z);
        // The x coordinate must match the origin, because the visual offset moves a point
        // vertically only.
        EXPECT_EQ(outcome.points[i].visualOrigin[0], outcome.points[i].origin[0]);
    }
    // The two bare numbers in the T array are the invalid entries; a null visual field is not
    // counted as one.
    EXPECT_EQ(outcome.store.invalidCount, 2u);
    EXPECT_EQ(outcome.store.loadedPoints, 3u);
}

TEST(NadesSpawnDataTest, DocumentRulesAndTheirSentences) {
    const std::string path(kDust2SpawnPath);
    const std::string unparsable = R"({"ct": [)";
    // The broken document is parsed here first to get the parser's own message. The expected
    // sentence is then built from it, so the test does not depend on the parser's wording.
    json::JsonValue ignored;
    std::string parser_text;
    ASSERT_FALSE(json::JsonValue::Parse(unparsable, ignored, parser_text));
    ASSERT_FALSE(parser_text.empty());
    // A complete "t" member without the outer braces, so that a row can put it behind the member
    // under test and close the object itself.
    const std::string t_points = R"("t": [)" + std::string(kValidSpawnEntry) + "]";

    // A refusal names its field: the document's root (empty), a visual field, or the member of
    // the last entry skipped.
    const struct {
        std::string_view name;
        std::string document;
        bool ok;
        std::size_t points;
        // Skipped entries count one each, and a document refused as a whole counts as one: an
        // array root or a visual field of the wrong type gives 1. A side that is missing or is not
        // an array just has no entries and adds nothing, so "{}" fails with a count of 0.
        std::uint64_t invalid;
        std::string error;
        // After a failed load the path tells which entry was skipped last. In the row with entries
        // 1 and 2 that is "ct[1]", and since the ct side is read before t, a bad T entry replaces
        // the name of a bad ct one.
        std::string_view field;
    } cases[] = {
        {"ct an object, t loads", R"({"ct": {}, )" + t_points + "}", true, 1, 0, "", ""},
        {"ct a text", R"({"ct": "x", )" + t_points + "}", true, 1, 0, "", ""},
        {"first ct member counts", R"({"ct": [], "ct": [)" + std::string(kValidSpawnEntry) + "]}",
         false, 0, 0, "Nades spawn content contains no valid spawn points.", ""},
        {"no entries", "{}", false, 0, 0, "Nades spawn content contains no valid spawn points.",
         ""},
        {"only invalid entries", CtSpawnDocument("1, 2"), false, 0, 2,
         "Nades spawn content contains no valid spawn points.", "ct[1]"},
        {"the last entry skipped is named",
         R"({"ct": [{"origin": "1 2"}], "t": [{"origin": "1 2 3", "angles": "0 0 nan"}]})", false,
         0, 2, "Nades spawn content contains no valid spawn points.", "t[0].angles"},
        {"root an array", "[]", false, 0, 1, "Nades spawn content is invalid: " + path + ".", ""},
        {"root a number", "5", false, 0, 1, "Nades spawn content is invalid: " + path + ".", ""},
        {"unparsable", unparsable, false, 0, 1,
         "Nades spawn content is invalid: " + path + " (" + parser_text + ").", ""},
        {"visual yaw a text", R"({"ctVisualYawDegrees": "90", )" + t_points + "}", false, 0, 1,
         "Nades spawn JSON field 'ctVisualYawDegrees' must be a finite number.",
         "ctVisualYawDegrees"},
        {"visual offset beyond float", R"({"tVisualZOffset": 1e39, )" + t_points + "}", false, 0, 1,
         "Nades spawn JSON field 'tVisualZOffset' must be a finite number.", "tVisualZOffset"},
        // The fields are read in their fixed order, not the document's.
        {"first broken field in read order",
         R"({"ctVisualZOffset": "x", "tVisualYawDegrees": true, )" + t_points + "}", false, 0, 1,
         "Nades spawn JSON field 'tVisualYawDegrees' must be a finite number.",
         "tVisualYawDegrees"},
        {"visual fields null",
         R"({"ctVisualYawDegrees": null, "tVisualYawDegrees": null, "ctVisualZOffset": null,
             "tVisualZOffset": null, )" +
             t_points + "}",
         true, 1, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SpawnLoadOutcome outcome = LoadSpawnDocument(c.document);
        EXPECT_EQ(outcome.ok, c.ok);
        // A broken visual field refuses the document even though its T entry is valid, so no
        // points may be left in the output, and the three stale ones put there before the load
        // must be gone as well.
        EXPECT_EQ(outcome.points.size(), c.points);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.field, c.field);
        EXPECT_EQ(outcome.store.invalidCount, c.invalid);
        EXPECT_EQ(outcome.store.failures, c.ok ? 0u : 1u);
        // The store repeats the returned sentence. This also holds for the successful rows, where
        // both are empty, because none of them skips an entry; a partial load would leave its
        // notice in the store alone.
        EXPECT_EQ(outcome.store.lastError, c.error);
        EXPECT_EQ(outcome.store.loadedPoints, c.points);
        // The pack entry is found and read in every row, so a refusal of its contents must not
        // count as a failure to open it.
        EXPECT_EQ(outcome.store.openFailures, 0u);
    }
}

// Each skipped entry is a refusal of the member that broke its rule; only a text member of
// another type has a sentence (an entry's reasons are not reported to the player).
TEST(NadesSpawnDataTest, EachSkippedEntryNamesItsMember) {
    // An empty error with a field set means a refusal without a sentence. A missing origin is one
    // of these, while an origin of the wrong type has a sentence that names the member.
    const struct {
        std::string_view entry;
        std::string_view field;
        std::string_view error;
    } cases[] = {
        {"7", "ct[0]", ""},
        {R"({"angles": "0 0 0"})", "ct[0].origin", ""},
        {R"({"origin": 1, "angles": "0 0 0"})", "ct[0].origin",
         "Nades spawn JSON field 'origin' must be a string."},
        // Both texts are looked at before either is read.
        {R"({"origin": "1 2", "angles": 5})", "ct[0].angles",
         "Nades spawn JSON field 'angles' must be a string."},
        {R"({"origin": "1 2 3 4", "angles": "0 0 0"})", "ct[0].origin", ""},
        {R"({"origin": "1 2 3", "angles": "0 0 inf"})", "ct[0].angles", ""},
        {R"({"origin": "1 2 3", "angles": "0 0 0", "priority": "5"})", "ct[0].priority", ""},
        {R"({"origin": "1 2 3", "angles": "0 0 0", "hammerUniqueId": 12})", "ct[0].hammerUniqueId",
         "Nades spawn JSON field 'hammerUniqueId' must be a string."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        json::JsonValue root;
        std::string parse_error;
        ASSERT_TRUE(json::JsonValue::Parse(CtSpawnDocument(c.entry), root, parse_error))
            << parse_error;
        std::vector<NadesSpawnPoint> points;
        std::uint64_t invalid = 0;
        json::JsonFieldReader reader;
        // The team parser is called directly because a full load does not hand out the reasons for
        // single entries. The reader collects the refusal, and the two zeros are the side's visual
        // values, which play no part here.
        ParseNadesSpawnTeamEntries(root, "ct", 0.0F, 0.0F, points, invalid, reader);
        EXPECT_TRUE(points.empty());
        // The counter started at 0, so 1 means the entry was refused once, even where two of its
        // members are wrong.
        EXPECT_EQ(invalid, 1u);
        EXPECT_EQ(reader.Status().Field(), c.field);
        EXPECT_EQ(reader.Status().Message(), c.error);
    }
}

// One store goes through every way a load can end, so the counters can be checked as running
// totals while the status, the points and the map name are checked per load.
TEST(NadesSpawnDataTest, UnreadableEntriesAndTheStoreAcrossLoads) {
    // This pack opens normally but holds only another map's document, so the load gets past the
    // index and fails at the lookup of the entry.
    const TestPack without_entry =
        SpawnPackWith("scripts/ai/_v/10/nades/spawns/de_nuke.json", "{}");
    // Content that no longer matches its digest: the read's own status, not success.
    const TestPack tampered =
        BuildTestPack({.entries = {{.key = content::MakeContentKey(kDust2SpawnPath).key,
                                    .content = TestBytes("{}"),
                                    .stored = TestBytes("[]")}}});
    // One valid entry followed by a 5, so each load from this pack succeeds with one point and
    // adds one to the invalid count.
    const TestPack valid =
        SpawnPackWith(kDust2SpawnPath, CtSpawnDocument(std::string(kValidSpawnEntry) + ", 5"));
    content::PackedContentStore closed;
    content::PackedContentStore missing;
    content::PackedContentStore mismatched;
    content::PackedContentStore good;
    ASSERT_TRUE(without_entry.OpenIn(missing));
    // The altered pack still opens: the mismatch appears only when the entry is read, which is why
    // it is reported as a failure of the load.
    ASSERT_TRUE(tampered.OpenIn(mismatched));
    ASSERT_TRUE(valid.OpenIn(good));

    // Both failures to read the entry begin with this text and differ only in the content error
    // after it. The loop below uses it as a prefix to tell which steps must raise `openFailures`.
    const std::string opened =
        "Nades spawn content could not be opened: " + std::string(kDust2SpawnPath);
    // The order of the steps matters, since they share one store. The first three are refused
    // before any content is read and so leave the content status at kNone; the partial load comes
    // last so that its notice is still in the store after the loop.
    const struct {
        std::string_view name;
        const content::PackedContentStore* contents;
        std::string_view map;
        bool ok;
        std::string error;
        ContentPackStatus status;
    } steps[] = {
        {"no content store", nullptr, "de_dust2", false, "Nades spawn ContentStore is not ready.",
         ContentPackStatus::kNone},
        {"closed content store", &closed, "de_dust2", false,
         "Nades spawn ContentStore is not ready.", ContentPackStatus::kNone},
        {"map outside the index", &good, "cs_office", false,
         "No embedded Nades spawn data exists for this map.", ContentPackStatus::kNone},
        {"entry missing", &missing, "de_dust2", false, opened + " (content error=entry-missing).",
         ContentPackStatus::kEntryMissing},
        {"entry mismatched", &mismatched, "dust2", false,
         opened + " (content error=entry-hash-mismatch).", ContentPackStatus::kEntryHashMismatch},
        {"partial load", &good, "DE_DUST2", true, "", ContentPackStatus::kNone},
    };
    NadesSpawnStore store;
    store.indexedMaps = 10;
    std::uint64_t failures = 0;
    std::uint64_t open_failures = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(step.name);
        store.contentStore = step.contents;
        // Two stale points and a stale error go into each step, so a refusal has to clear the
        // points and a success has to clear the error.
        std::vector<NadesSpawnPoint> points(2);
        std::string error = "stale";
        EXPECT_EQ(LoadNadesSpawnData(store, step.map, points, error), step.ok);
        EXPECT_EQ(error, step.error);
        // Over the six steps these totals reach 5 failures and 2 open failures. Every refusal
        // counts as a failure, and the two that could not read the entry count in both.
        failures += step.ok ? 0 : 1;
        open_failures += step.error.starts_with(opened) ? 1 : 0;
        EXPECT_EQ(store.loadAttempts, i + 1);
        EXPECT_EQ(store.failures, failures);
        EXPECT_EQ(store.openFailures, open_failures);
        EXPECT_EQ(store.lastContentStatus, step.status);
        // The store remembers the map name as it was requested, not the row it matched: "DE_DUST2"
        // and "dust2" are kept as they are.
        EXPECT_EQ(store.mapName, step.map);
        EXPECT_EQ(points.size(), step.ok ? 1u : 0u);
        EXPECT_EQ(store.loadedPoints, points.size());
        // `ready` reports how the latest load ended and is not a condition for the next one: the
        // last step succeeds although the step before it left the flag false.
        EXPECT_EQ(store.ready, step.ok);
        // The successful step is left out because its returned error is empty while the store
        // holds the notice about the skipped entry, which is checked after the loop.
        if (!step.ok) {
            EXPECT_EQ(store.lastError, step.error);
        }
    }
    EXPECT_EQ(store.lastError,
              "Nades spawn content had invalid entries; valid entries were loaded.");
    // The single 5 in the valid pack accounts for this. The five refused loads never got as far as
    // an entry.
    EXPECT_EQ(store.invalidCount, 1u);

    // A later load starts from a clean status, and the invalid count accumulates.
    store.contentStore = &missing;
    std::vector<NadesSpawnPoint> points;
    std::string error;
    EXPECT_FALSE(LoadNadesSpawnData(store, "de_dust2", points, error));
    EXPECT_EQ(store.lastContentStatus, ContentPackStatus::kEntryMissing);
    store.contentStore = &good;
    EXPECT_TRUE(LoadNadesSpawnData(store, "de_dust2", points, error));
    EXPECT_EQ(store.lastContentStatus, ContentPackStatus::kNone);
    // The failed load in between adds nothing, so two loads of the pack with one bad entry give 1
    // + 1 = 2.
    EXPECT_EQ(store.invalidCount, 2u);

    // Failing with the store's own last error keeps its text.
    EXPECT_FALSE(store.Fail(store.lastError, error));
    EXPECT_EQ(error, "Nades spawn content had invalid entries; valid entries were loaded.");
    // `Fail` answers false and leaves the same sentence in the caller's error and in the store.
    EXPECT_EQ(store.lastError, error);

    // Everything returns to its empty state, including the pointer to the contents and
    // `indexedMaps`, which this test filled in by hand. Both have to be set again before the store
    // can be used for another map.
    store.Reset();
    EXPECT_EQ(store.contentStore, nullptr);
    EXPECT_FALSE(store.ready);
    for (const std::uint64_t counter :
         {store.indexedMaps, store.loadAttempts, store.failures, store.openFailures,
          store.invalidCount, store.loadedPoints}) {
        EXPECT_EQ(counter, 0u);
    }
    EXPECT_EQ(store.lastContentStatus, ContentPackStatus::kNone);
    EXPECT_EQ(store.mapName, "");
    EXPECT_EQ(store.lastError, "");
}

// A number must use up its whole token. "1 " is refused because trimming is the tokenizer's work,
// and "1e39" because it exceeds the float range, while 3.4e38 still fits.
TEST(NadesSpawnDataTest, SpawnNumbersAndTokens) {
    const struct {
        std::string_view token;
        bool ok;
        float value = 0.0F;
    } cases[] = {
        {"1", true, 1.0F},      {"-1.5e2", true, -150.0F},
        {".5", true, 0.5F},     {"5.", true, 5.0F},
        {"1E3", true, 1000.0F}, {"", false},
        {"-", false},           {"+1", false},
        {"1e", false},          {"0x1p3", false},
        {"inf", false},         {"-infinity", false},
        {"nan", false},         {"1e39", false},
        {"1 ", false},          {"3.4e38", true, 3.4e38F},
    };
    for (const auto& c : cases) {
        // A refused token must leave the output untouched, so the value starts at -99, a number no
        // accepted row expects.
        float value = -99.0F;
        EXPECT_EQ(ParseSpawnFloat(c.token, value), c.ok) << c.token;
        EXPECT_EQ(value, c.ok ? c.value : -99.0F) << c.token;
    }

    // The position is carried from call to call. The first call skips the leading space and
    // returns "ab", the next skips the tab and the vertical tab to reach "c", and the third finds
    // only spaces, gives nothing and leaves the position at the end, 8.
    std::size_t position = 0;
    const std::string_view text = " ab\t\vc  ";
    EXPECT_EQ(NextSpawnToken(text, position), "ab");
    EXPECT_EQ(NextSpawnToken(text, position), "c");
    EXPECT_EQ(NextSpawnToken(text, position), std::nullopt);
    EXPECT_EQ(position, text.size());

    json::JsonValue entry;
    std::string parse_error;
    ASSERT_TRUE(json::JsonValue::Parse(R"({"a": "x", "b": null, "c": 1})", entry, parse_error));
    std::string error;
    EXPECT_EQ(ReadSpawnStringField(entry, "a", error), "x");
    EXPECT_EQ(ReadSpawnStringField(entry, "b", error), std::nullopt);
    EXPECT_EQ(ReadSpawnStringField(entry, "missing", error), std::nullopt);
    // A null member and a missing one both give no value and no message; only a member of another
    // type writes the error. Checking the error here, before the number is read, keeps the two
    // situations apart.
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadSpawnStringField(entry, "c", error), std::nullopt);
    EXPECT_EQ(error, "Nades spawn JSON field 'c' must be a string.");
}

}  // namespace
}  // namespace vorelix::nades
