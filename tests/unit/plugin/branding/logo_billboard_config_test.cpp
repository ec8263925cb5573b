// The logo billboard document: its rules and sentences as a table, the placements it yields, the
// map-name rule, the read from the content pack, and the document the plug-in ships.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_value.h"
#include "plugin/branding/logo_billboard_config.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::plugin::branding {
namespace {

using BillboardPlacements = std::vector<LogoBillboardPlacement>;

// What one Parse call gives back. ok and found are separate answers: a sound document without an
// entry for the map gives ok true and found false, while a broken billboard inside the matching
// entry gives ok false and found true.
struct DocumentOutcome {
    bool ok = false;
    bool found = false;
    BillboardPlacements placements;
    std::string error;
};

// Runs Parse on a text that must itself be valid JSON, so the cases here reach the document rules
// and not the parser's errors. The check is an EXPECT because gtest's ASSERT macros cannot return
// from a function that yields a value.
DocumentOutcome ParseDocument(std::string_view text, std::string_view map) {
    json::JsonValue root;
    std::string parseError;
    EXPECT_TRUE(json::JsonValue::Parse(text, root, parseError)) << parseError << "\n" << text;
    DocumentOutcome outcome;
    outcome.placements.resize(2);  // stale outputs must go
    // found and error also start at values that Parse has to overwrite: the "empty maps" row
    // expects found false and an empty error, so a Parse that left either untouched would fail
    // there.
    outcome.found = true;
    outcome.error = "stale";
    outcome.ok =
        LogoBillboardConfig::Parse(root, map, outcome.placements, outcome.found, outcome.error);
    return outcome;
}

// The smallest accepted billboard, with type, model and material left out. The three origin values
// differ, so a swapped axis shows when they are compared.
constexpr std::string_view kOneBillboard = R"({"origin": [1, 2, 3], "angles": [0, 90, 0]})";

// Pastes its argument unescaped between the array brackets. It can therefore hold no entry,
// several entries separated by commas, or values that are not objects; an empty text gives
// {"maps": []}.
std::string DocumentOf(std::string_view maps) {
    return std::string(R"({"maps": [)") + std::string(maps) + "]}";
}

// The name and the billboards are pasted in unescaped, so a name with a quote or a backslash would
// break the JSON. Empty billboards give an empty array, not a missing field.
std::string MapEntryOf(std::string_view map, std::string_view billboards) {
    return std::string(R"({"map": ")") + std::string(map) + R"(", "billboards": [)" +
           std::string(billboards) + "]}";
}

// One row of the table. text owns its characters because the rows build it from temporaries, while
// name and error only view string literals. placements counts only when ok is true; the 0 in a
// failing row is not compared.
struct DocumentCase {
    std::string_view name;
    std::string text;
    bool ok;
    bool found;
    std::size_t placements;
    std::string_view error;
};

// Each document is parsed for de_dust2. The found column shows how far Parse came: a failure
// before the matching entry leaves it false, a failure inside that entry leaves it true. Entry
// numbers in the sentences start at 1, so a 7 after one good map entry is reported as map entry
// #2.
TEST(LogoBillboardConfigTest, DocumentRulesAndTheirSentences) {
    // An owned string, so that the rows can join it to literals with +, which a string_view does
    // not offer.
    const std::string one(kOneBillboard);
    // Some rows differ only slightly. A null type counts as Billboard, another text skips the
    // entry before its missing origin matters, and a number is an error. A map name of one blank
    // passes as a non-empty string but matches nothing, unlike "", which is refused. 1e39 is
    // finite as a double but lies above the largest float, about 3.4e38, so it gets the range
    // sentence and not the one about finite numbers.
    const DocumentCase cases[] = {
        {"root array", "[]", false, false, 0, "root must be a JSON object."},
        {"no maps", "{}", false, false, 0, "field 'maps' must be an array."},
        {"maps object", R"({"maps": {}})", false, false, 0, "field 'maps' must be an array."},
        {"maps null", R"({"maps": null})", false, false, 0, "field 'maps' must be an array."},
        {"empty maps", DocumentOf(""), true, false, 0, ""},
        {"no entry for the map", DocumentOf(MapEntryOf("de_nuke", one)), true, false, 0, ""},
        {"one placement", DocumentOf(MapEntryOf("de_dust2", one)), true, true, 1, ""},
        {"billboards null", DocumentOf(R"({"map": "de_dust2", "billboards": null})"), true, true, 0,
         ""},
        {"billboards missing", DocumentOf(R"({"map": "de_dust2"})"), true, true, 0, ""},
        {"billboards object", DocumentOf(R"({"map": "Maps/DE_Dust2.bsp", "billboards": {}})"),
         false, true, 0, "map entry 'Maps/DE_Dust2.bsp' field 'billboards' must be an array."},
        {"map entry not an object", DocumentOf(R"({"map": "de_nuke"}, 7)"), false, false, 0,
         "map entry #2 must be an object."},
        {"map missing", DocumentOf(R"({"billboards": []})"), false, false, 0,
         "map entry #1: field 'map' is required."},
        {"map null", DocumentOf(R"({"map": null})"), false, false, 0,
         "map entry #1: field 'map' is required."},
        {"map number", DocumentOf(R"({"map": 2})"), false, false, 0,
         "map entry #1: field 'map' must be a non-empty string."},
        {"map empty", DocumentOf(R"({"map": ""})"), false, false, 0,
         "map entry #1: field 'map' must be a non-empty string."},
        // Entries before the match are checked only for an object with a map name.
        {"earlier entry's broken billboards unread",
         DocumentOf(R"({"map": "de_nuke", "billboards": 5}, )" + MapEntryOf("de_dust2", one)), true,
         true, 1, ""},
        {"earlier entry without a map name",
         DocumentOf(R"({"map": " ", "billboards": []}, )" + MapEntryOf("de_dust2", one)), true,
         true, 1, ""},
        // Entries after the match are neither used nor checked.
        {"later entry for the same map ignored",
         DocumentOf(MapEntryOf("de_dust2", one) + ", " + MapEntryOf("dust2", one + ", " + one)),
         true, true, 1, ""},
        {"later malformed entry ignored",
         DocumentOf(MapEntryOf("de_dust2", one) + R"(, 7, {"map": 1})"), true, true, 1, ""},
        {"type Billboard",
         DocumentOf(MapEntryOf("de_dust2", R"({"type": "Billboard", "origin": [0, 0, 0],
                                      "angles": [0, 0, 0]})")),
         true, true, 1, ""},
        {"type null", DocumentOf(MapEntryOf("de_dust2", R"({"type": null, "origin": [0, 0, 0],
                                      "angles": [0, 0, 0]})")),
         true, true, 1, ""},
        {"other type skipped",
         DocumentOf(MapEntryOf("de_dust2", one + R"(, {"type": "poster"}, )" + one)), true, true, 2,
         ""},
        {"numeric type", DocumentOf(MapEntryOf("de_dust2", one + R"(, {"type": 1})")), false, true,
         0, "billboard entry #2 field 'type' must be a string."},
        {"billboard entry not an object", DocumentOf(MapEntryOf("de_dust2", one + ", []")), false,
         true, 0, "billboard entry #2 must be an object."},
        {"origin with 2 numbers",
         DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, 2], "angles": [0, 0, 0]})")), false,
         true, 0, "billboard entry #1: field 'origin' must be an array with 3 numbers."},
        {"origin with 4 numbers",
         DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, 2, 3, 4], "angles": [0, 0, 0]})")),
         false, true, 0, "billboard entry #1: field 'origin' must be an array with 3 numbers."},
        {"angles missing", DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, 2, 3]})")), false,
         true, 0, "billboard entry #1: field 'angles' must be an array with 3 numbers."},
        {"angles null",
         DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, 2, 3], "angles": null})")), false,
         true, 0, "billboard entry #1: field 'angles' must be an array with 3 numbers."},
        {"origin holds a text",
         DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, "2", 3], "angles": [0, 0, 0]})")),
         false, true, 0, "billboard entry #1: field 'origin' must contain only finite numbers."},
        {"angle 1e39",
         DocumentOf(
             MapEntryOf("de_dust2", one + R"(, {"origin": [1, 2, 3], "angles": [0, 1e39, 0]})")),
         false, true, 0,
         "billboard entry #2: field 'angles' contains a value outside float range."},
        {"angle -1e39",
         DocumentOf(MapEntryOf("de_dust2", R"({"origin": [1, 2, 3], "angles": [-1e39, 0, 0]})")),
         false, true, 0,
         "billboard entry #1: field 'angles' contains a value outside float range."},
        {"model empty",
         DocumentOf(
             MapEntryOf("de_dust2", R"({"model": "", "origin": [1, 2, 3], "angles": [0, 0, 0]})")),
         false, true, 0,
         "billboard entry #1: field 'model' must be a non-empty string when provided."},
        {"material number",
         DocumentOf(MapEntryOf("de_dust2",
                               R"({"material": 4, "origin": [1, 2, 3], "angles": [0, 0, 0]})")),
         false, true, 0,
         "billboard entry #1: field 'material' must be a non-empty string when provided."},
        // The first member with a key counts.
        {"first maps member counts", R"({"maps": [], "maps": 7})", true, false, 0, ""},
        {"first origin member counts",
         DocumentOf(MapEntryOf("de_dust2",
                               R"({"origin": [1, 2], "origin": [1, 2, 3], "angles": [0, 0, 0]})")),
         false, true, 0, "billboard entry #1: field 'origin' must be an array with 3 numbers."},
        {"keys are case-sensitive", R"({"Maps": []})", false, false, 0,
         "field 'maps' must be an array."},
    };
    for (const DocumentCase& c : cases) {
        // Puts the row's name into each failure message. The checks below are EXPECTs, so one
        // failing row does not hide the rows after it.
        SCOPED_TRACE(c.name);
        const DocumentOutcome outcome = ParseDocument(c.text, "de_dust2");
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.found, c.found);
        EXPECT_EQ(outcome.error, c.error);
        // This table does not fix what a failed Parse leaves in the list, which went in with two
        // stale placements. The failing Load cases further down do check for an empty list.
        if (c.ok) {
            EXPECT_EQ(outcome.placements.size(), c.placements);
        }
    }
}

// Three entries give two placements: the decal in the middle is skipped although its origin is a
// bare number, which would be an error in a billboard. The active map is spelled DE_MIRAGE.bsp, so
// the result also depends on the name rule.
TEST(LogoBillboardConfigTest, PlacementsKeepDocumentOrderValuesAndDefaults) {
    const DocumentOutcome outcome =
        ParseDocument(DocumentOf(MapEntryOf(
                          "de_mirage",
                          R"({"origin": [1.5, -2, 3e2], "angles": [-10, 90.25, 5], "model": null},
                     {"type": "decal", "origin": 1},
                     {"model": "models/other.vmdl", "material": "materials/other.vmat",
                      "origin": [3.4028235e38, 0, 0], "angles": [0, 0, 0]})")),
                      "DE_MIRAGE.bsp");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(outcome.error.empty());
    // Has to stop the test on a wrong count, because the lines below index both placements.
    ASSERT_EQ(outcome.placements.size(), 2u);
    const LogoBillboardPlacement& first = outcome.placements[0];
    // Exact comparison works because 1.5, -2, 300 (written 3e2) and 90.25 have exact binary float
    // values.
    EXPECT_EQ(first.origin, (std::array<float, 3>{1.5f, -2.0f, 300.0f}));
    EXPECT_EQ(first.angles, (std::array<float, 3>{-10.0f, 90.25f, 5.0f}));
    // This entry has a null model and no material at all, and both fall back to the defaults. An
    // empty text does not: the table above expects an error for it.
    EXPECT_EQ(first.model, kLogoBillboardModel);
    EXPECT_EQ(first.material, kLogoBillboardMaterial);
    const LogoBillboardPlacement& second = outcome.placements[1];
    EXPECT_EQ(second.model, "models/other.vmdl");
    EXPECT_EQ(second.material, "materials/other.vmat");
    // Just above the largest float, still rounding to it rather than to infinity.
    EXPECT_EQ(second.origin[0], std::numeric_limits<float>::max());
}

// The three entries all match de_mirage and hold one, two and no billboards, so the count tells
// which was used: 1 is the first, 3 would mean they were merged, and 0 would mean the last one
// won. The first wins although it lacks the prefix and a later one spells the name out.
TEST(LogoBillboardConfigTest, TheFirstMatchingEntryWins) {
    // Appended, not added to a temporary: g++ 12 at -O2 takes that for a read past the
    // temporary's buffer (-Warray-bounds).
    std::string twoBillboards(kOneBillboard);
    // Two complete objects with a comma between them, ready to be pasted into one billboards
    // array.
    twoBillboards.append(", ").append(kOneBillboard);
    const DocumentOutcome outcome =
        ParseDocument(DocumentOf(MapEntryOf("mirage", kOneBillboard) + ", " +
                                 MapEntryOf("DE_MIRAGE.bsp", twoBillboards) + ", " +
                                 MapEntryOf("maps/de_mirage", "")),
                      "de_mirage");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.placements.size(), 1u);
}

// Blanks at the ends, folders with either slash, letter case and the .bsp ending do not count:
// "Maps/DE_Dust2.bsp" compares as de_dust2. One de_ may be missing on either side, so mirage
// matches de_mirage both ways, but de_de_dust2 does not match de_dust2, and cs_ is not optional.
TEST(LogoBillboardConfigTest, MapNamesMatchAcrossPathsCaseExtensionAndThePrefix) {
    // entry is the name as a document writes it and active the name of the running map. They are
    // separate fields because the rule has to hold in both directions.
    struct MapMatchCase {
        std::string_view entry;
        std::string_view active;
        bool matches;
    };
    // The last rows cover names with nothing left. Blanks, "maps/" and ".bsp" do not match even
    // themselves, and "de_dust2/" fails because nothing follows its last slash. "de_" matches
    // itself, but an empty entry does not match it, so the optional prefix must not be added to an
    // empty name.
    const MapMatchCase cases[] = {
        {"de_dust2", "de_dust2", true},
        {"Maps/DE_Dust2.bsp", "de_dust2", true},
        {"dust2", "de_dust2", true},
        {"  de_dust2\t\n", "de_dust2", true},
        {"maps\\de_dust2.BSP", "de_dust2", true},
        {"c:\\game\\maps/de_dust2", "de_dust2", true},
        {"mirage", "de_mirage", true},
        {"DE_MIRAGE.bsp", "de_mirage", true},
        {"maps/de_mirage", "de_mirage", true},
        {"de_mirage", "mirage", true},
        {"de_mirage", "maps/Mirage.bsp", true},
        {"de_dust", "de_dust2", false},
        {"de_dust2", "de_mirage", false},
        {"de_de_dust2", "de_dust2", false},
        {"cs_office", "office", false},
        {"office", "cs_office", false},
        {"", "de_dust2", false},
        {"de_dust2", "", false},
        {"   ", "   ", false},
        {"maps/", "maps/", false},
        {".bsp", ".bsp", false},
        {"de_", "de_", true},
        {"", "de_", false},
        {"de_dust2/", "de_dust2", false},
    };
    for (const MapMatchCase& c : cases) {
        // The rows have no names, so the message prints both inputs, in quotes to make blanks and
        // empty texts visible.
        EXPECT_EQ(LogoBillboardMapMatches(c.entry, c.active), c.matches)
            << "entry '" << c.entry << "' active '" << c.active << "'";
    }
}

// Builds a pack whose single entry sits under the key of the path that Load looks up. The text
// goes in as plain bytes without being parsed, so malformed JSON can be packed too.
content::testing::TestPack PackWithDocument(std::string_view document) {
    return content::testing::BuildTestPack(
        {.entries = {{.key = content::ContentKeyOfNormalisedPath(kLogoBillboardDocumentPath),
                      .content = content::testing::TestBytes(document)}}});
}

// The same four results as DocumentOutcome, but from Load, which adds the read from the pack and
// the JSON parse in front of the document rules.
struct DocumentLoadOutcome {
    bool ok = false;
    bool found = false;
    BillboardPlacements placements;
    std::string error;
};

// Seeds one placement and found = true, so a Load that returns early without clearing its outputs
// is caught. error starts empty here. The store is passed as const, yet a failed read still raises
// its failure count, which a test below relies on.
DocumentLoadOutcome LoadDocumentFrom(const content::PackedContentStore& store,
                                     std::string_view map) {
    DocumentLoadOutcome outcome;
    outcome.placements.resize(1);
    outcome.found = true;
    outcome.ok =
        LogoBillboardConfig::Load(store, map, outcome.placements, outcome.found, outcome.error);
    return outcome;
}

// The whole path in one go: key lookup, read, JSON parse and document rules.
TEST(LogoBillboardConfigTest, LoadReadsTheDocumentFromThePack) {
    const content::testing::TestPack pack =
        PackWithDocument(DocumentOf(MapEntryOf("de_dust2", kOneBillboard)));
    content::PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store));
    const DocumentLoadOutcome outcome = LoadDocumentFrom(store, "de_dust2");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(outcome.found);
    ASSERT_EQ(outcome.placements.size(), 1u);
    // These are the numbers of kOneBillboard, so the bytes came through the pack unchanged and in
    // axis order.
    EXPECT_EQ(outcome.placements[0].origin, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // A successful read must leave the failure count alone, since that count is used to judge the
    // pack.
    EXPECT_EQ(store.FailureCount(), 0u);
}

// Load can fail at the store, at the entry or at the JSON, and each stage has its own sentence.
// Whichever it is, the caller must end up with found false and an empty list, not with values from
// an earlier load.
TEST(LogoBillboardConfigTest, LoadFailuresNameTheirCauseAndClearTheOutputs) {
    // A pack that opens normally but holds a different entry, so only the lookup of the document
    // fails.
    const content::testing::TestPack missing = content::testing::BuildTestPack(
        {.entries = {{.key = content::ContentKeyOfNormalisedPath("scripts/ai/_v/10/other.json"),
                      .content = content::testing::TestBytes("{}")}}});
    const content::testing::TestPack broken = PackWithDocument("{\"maps\": [");
    // 300 opening brackets and no closing one. The parser gives up at its nesting limit before it
    // reaches the end of the text, so the depth sentence is expected and not one about a truncated
    // document.
    const content::testing::TestPack deep = PackWithDocument(std::string(300, '['));
    // pack points at the packs built above, which therefore have to stay alive while the rows are
    // used.
    struct DocumentLoadCase {
        std::string_view name;
        const content::testing::TestPack* pack;  // null: the store is never opened
        std::string_view error;
    };
    const DocumentLoadCase cases[] = {
        {"store closed", nullptr, "ContentStore is not ready."},
        {"entry missing", &missing,
         "ContentPack entry could not be opened: scripts/ai/_v/10/branding/logo-billboards.json "
         "(content error=entry-missing)."},
        {"nesting too deep", &deep, "JSON parse failed: JSON nesting is too deep.."},
    };
    for (const DocumentLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row, so a pack opened by one row cannot serve the next.
        content::PackedContentStore store;
        if (c.pack != nullptr) {
            ASSERT_TRUE(c.pack->OpenIn(store));
        }
        const DocumentLoadOutcome outcome = LoadDocumentFrom(store, "de_dust2");
        EXPECT_FALSE(outcome.ok);
        // LoadDocumentFrom set found to true and added a placement, so these two checks prove a
        // reset and not just untouched defaults.
        EXPECT_FALSE(outcome.found);
        EXPECT_TRUE(outcome.placements.empty());
        EXPECT_EQ(outcome.error, c.error);
    }
    // A failed read is the store's failure, which the content-pack verdict watches.
    content::PackedContentStore store;
    ASSERT_TRUE(missing.OpenIn(store));
    // The outcome is dropped on purpose; only what the store recorded matters here. The store is
    // new, so a count of 1 is exactly this read.
    LoadDocumentFrom(store, "de_dust2");
    EXPECT_EQ(store.FailureCount(), 1u);
    EXPECT_EQ(store.LastFailureStatus(), content::ContentPackStatus::kEntryMissing);
    // A truncated document fails with the parser's own sentence after the prefix.
    content::PackedContentStore brokenStore;
    ASSERT_TRUE(broken.OpenIn(brokenStore));
    const DocumentLoadOutcome outcome = LoadDocumentFrom(brokenStore, "de_dust2");
    EXPECT_FALSE(outcome.ok);
    // rfind with position 0 looks only at the start of the text, which makes this a starts-with
    // check. The parser's own wording after the prefix is left open.
    EXPECT_EQ(outcome.error.rfind("JSON parse failed: ", 0), 0u) << outcome.error;
}

// Reads the document from the source tree, not from a built pack. VORELIX_PACK_SOURCE_DIR has to
// be a string literal, because it is joined to "/" by placing the two side by side.
TEST(LogoBillboardConfigTest, TheShippedDocumentPlacesBillboardsOnTheKnownMaps) {
    std::ifstream file(VORELIX_PACK_SOURCE_DIR "/" + std::string(kLogoBillboardDocumentPath),
                       std::ios::binary);
    ASSERT_TRUE(file.good());
    // The empty braces give a default iterator, which marks the end of the stream, so the whole
    // file is read.
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    for (const std::string_view map : {"de_dust2", "de_mirage", "de_nuke"}) {
        SCOPED_TRACE(map);
        // Each map needs its own parse: Parse stops at the matching entry and leaves the later
        // ones unchecked.
        const DocumentOutcome outcome = ParseDocument(text, map);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_TRUE(outcome.found);
        EXPECT_FALSE(outcome.placements.empty());
    }
    // No entry matches de_inferno, so this parse walks the whole list and checks that each entry
    // is an object with a map name. Adding that map to the document means changing the expectation
    // below.
    const DocumentOutcome other = ParseDocument(text, "de_inferno");
    EXPECT_TRUE(other.ok);
    EXPECT_FALSE(other.found);
}

}  // namespace
}  // namespace vorelix::plugin::branding
