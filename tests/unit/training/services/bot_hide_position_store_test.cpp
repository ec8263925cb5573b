// The bot hide-position store: the document's refusals as a table, loads from packs built in
// the test (missing entry, broken JSON, our own shipped document), look-ups in any letter case
// and what a look-up answers before and after a failed load.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_value.h"
#include "training/services/bot_hide_position_store.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::training {
namespace {

// Checks the reading of the hide-position document and the store's look-ups at two levels.
// ParseHideDocument passes text straight to the parser and returns its sentence, which suits the
// table of refusals. The fixture instead packs the text, opens the pack and has the store load it,
// so a look-up shows what a caller would get. The store keeps its entries, last error and counters
// from one load to the next, so the order of loads within a test decides the values expected
// later.
constexpr std::string_view kDust2Pose = "setpos -1700 -800 130;setang 0 45 0";

// Pastes maps_json in unescaped, so it has to be a complete JSON value: "[]" gives {"version": 1,
// "maps": []}.
std::string HideDocument(std::string_view maps_json) {
    return R"({"version": 1, "maps": )" + std::string(maps_json) + "}";
}

// Parses `document` into a fresh store; the error, empty on success.
std::string ParseHideDocument(std::string_view document, BotHidePositionStore& store) {
    json::JsonValue root;
    std::string error;
    // The "json: " prefix keeps a typing slip in a test document from passing as one of the
    // parser's own refusals.
    if (!json::JsonValue::Parse(document, root, error)) {
        return "json: " + error;
    }
    if (!ParseBotHidePositions(root, store, error)) {
        // Callers read an empty string as success, so a refusal without a sentence has to fail
        // here or it would look like an accepted document.
        EXPECT_FALSE(error.empty());
        return error;
    }
    return {};
}

// Fetches the pose parser's own sentence, so the table can expect it after the map's name without
// fixing its wording. Text that parses after all fails the expectation.
std::string PoseError(std::string_view text) {
    TrainingPose pose;
    std::string error;
    EXPECT_FALSE(ParseTrainingPose(text, pose, error));
    return error;
}

TEST(BotHidePositionDocument, RefusesEachFaultWithItsSentence) {
    // The two lengths sit on either side of the limit for a map name: 64 characters are accepted
    // and 65 refused.
    const std::string name64(64, 'm');
    const std::string name65(65, 'm');
    const std::string map_invalid = "Training Bot hide-position map or hidePosition is invalid.";
    const std::string version = "Training Bot hide-position version must be 1.";
    const std::string no_maps = "Training Bot hide-position data contains no maps.";
    const auto one = [](std::string_view map, std::string_view pose) {
        return HideDocument(R"([{"map": ")" + std::string(map) + R"(", "hidePosition": ")" +
                            std::string(pose) + R"("}])");
    };
    struct Case {
        std::string document;
        std::string error;  // empty: accepted
    };
    // A missing version is accepted and 1.0 equals 1, but null is refused and not taken as
    // missing. With the key "map" given twice the first value counts, since "bad name" would be
    // refused for its space. A "maps" that is absent, empty or not an array gives the same
    // sentence. Names that differ only in letter case are duplicates.
    const Case cases[] = {
        {R"({"maps": [{"map": "de_dust2", "hidePosition": "setpos 1 2 3;setang 0 0 0"}]})", ""},
        {R"({"version": 1.0, "maps": [{"map": "a", "hidePosition": "setpos 1 2 3;setang 0 0 0"}]})",
         ""},
        {one(name64, kDust2Pose), ""},
        {HideDocument(R"([{"map": "de_nuke", "map": "bad name", "hidePosition": ")" +
                      std::string(kDust2Pose) + R"(", "extra": [1, 2]}])"),
         ""},
        {"[]", "Training Bot hide-position root must be an object."},
        {R"("text")", "Training Bot hide-position root must be an object."},
        {R"({"version": 1.5, "maps": []})", version},
        {R"({"version": "1", "maps": []})", version},
        {R"({"version": 2, "maps": []})", version},
        {R"({"version": null, "maps": []})", version},
        {R"({"version": 1, "maps": []})", no_maps},
        {R"({"version": 1})", no_maps},
        {R"({"maps": {"map": "de_dust2"}})", no_maps},
        {HideDocument(R"([{"map": "de_dust2", "hidePosition": "setpos 1 2 3;setang 0 0 0"}, 7])"),
         "Training Bot hide-position map must be an object."},
        {one(name65, kDust2Pose), map_invalid},
        {one("", kDust2Pose), map_invalid},
        {one("de dust2", kDust2Pose), map_invalid},
        {one("de-dust2", kDust2Pose), map_invalid},
        {one("de_dust2\\u00e9", kDust2Pose), map_invalid},
        {HideDocument(R"([{"map": 7, "hidePosition": "setpos 1 2 3;setang 0 0 0"}])"), map_invalid},
        {HideDocument(R"([{"hidePosition": "setpos 1 2 3;setang 0 0 0"}])"), map_invalid},
        {HideDocument(R"([{"map": "de_dust2"}])"), map_invalid},
        {HideDocument(R"([{"map": "de_dust2", "hidePosition": 1}])"), map_invalid},
        {HideDocument(R"([{"map": "de_dust2", "hidePosition": "setpos 1 2 3;setang 0 0 0"},
                          {"map": "DE_DUST2", "hidePosition": "setpos 4 5 6;setang 0 0 0"}])"),
         "Training Bot hide-position map is duplicated."},
        {one("de_inferno", "setpos 1 2;setang 0 0 0"),
         "Training Bot hide-position pose is invalid for de_inferno: " +
             PoseError("setpos 1 2;setang 0 0 0")},
        {one("de_inferno", ""),
         "Training Bot hide-position pose is invalid for de_inferno: " + PoseError("")},
    };
    for (const Case& c : cases) {
        // A new store for each row, so no row meets the entries of the one before.
        BotHidePositionStore store;
        EXPECT_EQ(ParseHideDocument(c.document, store), c.error) << c.document;
    }
}

TEST(BotHidePositionDocument, KeepsMapsAsWrittenInDocumentOrder) {
    BotHidePositionStore store;
    ASSERT_EQ(ParseHideDocument(HideDocument(R"([
        {"map": "De_Dust2", "hidePosition": "setpos -1700 -800 130;setang 0 45 0"},
        {"map": "de_mirage", "hidePosition": "  setpos 1 2.5 -3;setang 10 -90 0  "}])"),
                                store),
              "");
    ASSERT_EQ(store.Entries().size(), 2u);
    EXPECT_EQ(store.Entries()[0].map, "De_Dust2");
    EXPECT_EQ(store.Entries()[1].map, "de_mirage");
    const TrainingPose& mirage = store.Entries()[1].pose;
    // Exact comparison works because each of these numbers has an exact float value.
    EXPECT_EQ(mirage.position, (std::array<float, 3>{1.0F, 2.5F, -3.0F}));
    EXPECT_EQ(mirage.angles, (std::array<float, 3>{10.0F, -90.0F, 0.0F}));
    // Only the spaces around the pose are dropped; the text between them stays as written.
    EXPECT_EQ(mirage.text, "setpos 1 2.5 -3;setang 10 -90 0");
    // Parsing on its own does not make the store loaded.
    TrainingPose pose;
    std::string error;
    EXPECT_FALSE(store.FindGlobalHidePosition("de_mirage", pose, error));
}

// A test calls OpenPack and then loads store_ from packStore_. Until the first OpenPack the
// content store is unopened, which the failure test uses as a case of its own.
class BotHidePositionStoreTest : public ::testing::Test {
  protected:
    // A pack holding `document` at the hide positions' path, or nothing when null.
    void OpenPack(const std::string* document) {
        content::testing::TestPackSpec spec;
        // An unrelated entry, so that a pack without ours still opens.
        spec.entries.push_back({.key = content::MakeContentKey("scripts/ai/_v/10/other.json").key,
                                .content = content::testing::TestBytes("{}")});
        // Leaving the entry out makes the load fail at opening the content, a different failure
        // from content that opens but does not parse.
        if (document != nullptr) {
            spec.entries.push_back(
                {.key = content::MakeContentKey(kBotHidePositionsContentPath).key,
                 .content = content::testing::TestBytes(*document)});
        }
        pack_ = content::testing::BuildTestPack(spec);
        // A fatal assertion in a helper leaves only the helper. The test body runs on, and its own
        // check of the load has to catch the rest.
        ASSERT_TRUE(pack_.OpenIn(packStore_));
    }

    // The look-up's answer: the pose text, or "error: " and the sentence.
    std::string Find(std::string_view map) {
        TrainingPose pose;
        std::string error;
        if (store_.FindGlobalHidePosition(map, pose, error)) {
            EXPECT_TRUE(error.empty());
            return pose.text;
        }
        // A failed look-up must not hand back part of a pose beside its error.
        EXPECT_EQ(pose, TrainingPose{}) << map;
        return "error: " + error;
    }

    // Declared first and so destroyed last, which keeps the pack alive longer than the content
    // store opened from it.
    content::testing::TestPack pack_;
    content::PackedContentStore packStore_;
    BotHidePositionStore store_;
};

TEST_F(BotHidePositionStoreTest, LooksMapsUpInAnyLetterCase) {
    const std::string document =
        HideDocument(R"([{"map": "de_dust2", "hidePosition": ")" + std::string(kDust2Pose) +
                     R"("}, {"map": "CS_Office", "hidePosition": "setpos 1 2 3;setang 0 0 0"}])");
    OpenPack(&document);
    ASSERT_TRUE(store_.LoadFromContentStore(&packStore_)) << store_.LastError();
    EXPECT_TRUE(store_.Loaded());
    EXPECT_EQ(store_.LoadAttempts(), 1u);

    // "de_dust" and "de_dust22" are one character shorter and longer than a stored name, so a
    // match on a prefix in either direction would show.
    const std::pair<std::string_view, std::string> lookups[] = {
        {"de_dust2", std::string(kDust2Pose)},
        {"De_Dust2", std::string(kDust2Pose)},
        {"DE_DUST2", std::string(kDust2Pose)},
        {"cs_office", "setpos 1 2 3;setang 0 0 0"},
        {"de_dust", "error: No global Bot hide position exists for this map."},
        {"de_dust22", "error: No global Bot hide position exists for this map."},
        {"", "error: No global Bot hide position exists for this map."},
    };
    for (const auto& [map, expected] : lookups) {
        EXPECT_EQ(Find(map), expected) << map;
    }
}

// One store goes through every kind of failure in turn. After each step the look-up has to repeat
// the reason of the latest load, not an older one, and the counters add up over the whole
// sequence.
TEST_F(BotHidePositionStoreTest, AFailedLoadLeavesNoEntriesAndItsReasonForLookups) {
    EXPECT_EQ(Find("de_dust2"), "error: Training Bot hide-position store is not ready.");

    EXPECT_FALSE(store_.LoadFromContentStore(nullptr));
    EXPECT_EQ(Find("de_dust2"), "error: Training ContentStore is not ready.");
    EXPECT_FALSE(store_.LoadFromContentStore(&packStore_));  // never opened
    EXPECT_EQ(Find("de_dust2"), "error: Training ContentStore is not ready.");
    // Without an open content store there was nothing to open an entry from, so neither attempt
    // counts as an open failure.
    EXPECT_EQ(store_.OpenFailures(), 0u);

    OpenPack(nullptr);
    EXPECT_FALSE(store_.LoadFromContentStore(&packStore_));
    EXPECT_EQ(Find("de_dust2"), "error: Training Bot hide-position content could not be opened.");
    EXPECT_EQ(store_.OpenFailures(), 1u);
    EXPECT_EQ(store_.LastContentStatus(), content::ContentPackStatus::kEntryMissing);

    // A good load, then a broken one: the entries go with it.
    const std::string good = HideDocument(R"([{"map": "de_dust2", "hidePosition": ")" +
                                          std::string(kDust2Pose) + "\"}]");
    packStore_.Reset();
    OpenPack(&good);
    ASSERT_TRUE(store_.LoadFromContentStore(&packStore_));
    // A good load also wipes the status left by the missing entry.
    EXPECT_EQ(store_.LastContentStatus(), content::ContentPackStatus::kNone);
    const std::string broken_json = "{\"maps\": [";
    OpenPack(&broken_json);
    EXPECT_FALSE(store_.LoadFromContentStore(&packStore_));
    EXPECT_FALSE(store_.Loaded());
    EXPECT_TRUE(store_.Entries().empty());
    json::JsonValue ignored;
    std::string json_error;
    // Parses the same text directly to learn the JSON parser's sentence, which the store is
    // expected to pass on unchanged.
    ASSERT_FALSE(json::JsonValue::Parse(broken_json, ignored, json_error));
    EXPECT_EQ(Find("de_dust2"), "error: " + json_error);

    const std::string duplicated = HideDocument(
        R"([{"map": "a", "hidePosition": "setpos 1 2 3;setang 0 0 0"},
            {"map": "A", "hidePosition": "setpos 1 2 3;setang 0 0 0"}])");
    OpenPack(&duplicated);
    EXPECT_FALSE(store_.LoadFromContentStore(&packStore_));
    EXPECT_TRUE(store_.Entries().empty());
    EXPECT_EQ(Find("a"), "error: Training Bot hide-position map is duplicated.");
    // The broken JSON and the duplicated map; both opened, so the open failures stay at 1.
    EXPECT_EQ(store_.ParseFailures(), 2u);
    // Null store, unopened store, missing entry, good document, broken JSON and duplicated map:
    // failed attempts count too.
    EXPECT_EQ(store_.LoadAttempts(), 6u);

    store_.Clear();
    EXPECT_EQ(store_.LoadAttempts() + store_.OpenFailures() + store_.ParseFailures(), 0u);
    EXPECT_TRUE(store_.LastError().empty());
    // Clearing brings back the answer given before the first load, not the last failure's reason.
    EXPECT_EQ(Find("a"), "error: Training Bot hide-position store is not ready.");
}

TEST_F(BotHidePositionStoreTest, OurShippedDocumentLoadsForTheDemoMaps) {
    std::ifstream file(VORELIX_BOT_HIDE_POSITIONS, std::ios::binary);
    ASSERT_TRUE(file) << VORELIX_BOT_HIDE_POSITIONS;
    // The second iterator, made from {}, is the end of the stream. The braces also keep the line
    // from being read as a function declaration.
    const std::string document{std::istreambuf_iterator<char>(file), {}};
    OpenPack(&document);
    ASSERT_TRUE(store_.LoadFromContentStore(&packStore_)) << store_.LastError();
    for (const char* map : {"de_dust2", "de_mirage", "de_inferno", "de_nuke"}) {
        // rfind with position 0 tests for a prefix. A failed look-up starts with "error: " and so
        // fails here as well, with its reason printed.
        EXPECT_EQ(Find(map).rfind("setpos ", 0), 0u) << map << ": " << Find(map);
    }
}

}  // namespace
}  // namespace vorelix::training
