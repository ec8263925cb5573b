// The practice choice of a Prefire start: a scene asked by id, a route asked by number (the
// whole text in decimal, 1 to the number of practices), the order's next practice otherwise;
// automatic practice from the payload; the scene-editor preview; and the three refusals.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "preaim/pre_aim_practice_choice.h"
#include "training/session/start_training_payload.h"

namespace vorelix::preaim {
namespace {

// Three practices: "alpha", "bravo", "charlie" (indices 0..2).
std::vector<content::PreAimPractice> PracticeChoiceList() {
    std::vector<content::PreAimPractice> practices(3);
    practices[0].id = "alpha";
    practices[1].id = "bravo";
    practices[2].id = "charlie";
    return practices;
}

struct PracticeChoiceRow {
    const char* name;
    std::optional<std::string> targetId;
    std::optional<std::string> scenarioId;
    std::optional<bool> autoPractice;
    bool preview = false;
    // Expected: the error text, or the choice.
    std::string error;
    std::size_t practice = 0;
    std::size_t sourcePractice = 0;
    bool requested = false;
    bool autoOn = false;
};

constexpr std::size_t kPracticeChoiceOrderNext = 2;

TEST(PreAimPracticeChoiceTest, EachRuleAndRefusal) {
    const std::string range(kPreAimRouteOutOfRangeText);
    const std::string missing(kPreAimSceneNotFoundText);
    const std::string preview(kPreAimPreviewNeedsSceneText);
    const std::vector<PracticeChoiceRow> rows = {
        // Route numbers: the whole text in decimal, 1..3.
        {"route 1", "1", {}, {}, false, "", 0, 0, true, false},
        {"route 2", "2", {}, {}, false, "", 1, 1, true, false},
        {"route 3 (last)", "3", {}, {}, false, "", 2, 2, true, false},
        {"leading zero", "02", {}, {}, false, "", 1, 1, true, false},
        {"route 4 past the end", "4", {}, {}, false, range},
        {"route 0", "0", {}, {}, false, range},
        {"negative", "-1", {}, {}, false, range},
        {"plus sign", "+2", {}, {}, false, range},
        {"leading blank", " 2", {}, {}, false, range},
        {"trailing blank", "2 ", {}, {}, false, range},
        {"trailing letter", "2x", {}, {}, false, range},
        {"hexadecimal", "0x2", {}, {}, false, range},
        {"fraction", "2.0", {}, {}, false, range},
        {"empty", "", {}, {}, false, range},
        {"beyond 64 bits", "99999999999999999999999", {}, {}, false, range},
        // Automatic practice: the payload's when given, else on exactly without a targetId.
        {"route with autoPractice true", "2", {}, true, false, "", 1, 1, true, true},
        {"route with autoPractice false", "2", {}, false, false, "", 1, 1, true, false},
        {"nothing asked: the order's next", {}, {}, {}, false, "", 2, 2, false, true},
        {"nothing asked, autoPractice false", {}, {}, false, false, "", 2, 2, false, false},
        // Scene ids: a non-empty id wins over the targetId; an empty one is not asked.
        {"scene by id", {}, "bravo", {}, false, "", 1, 1, true, true},
        {"scene id before a bad route", "9", "charlie", {}, false, "", 2, 2, true, false},
        {"scene id exact case", {}, "Bravo", {}, false, missing},
        {"unknown scene id", "1", "delta", {}, false, missing},
        {"empty scene id falls to route", "1", "", {}, false, "", 0, 0, true, false},
        {"empty scene id, nothing else", {}, "", {}, false, "", 2, 2, false, true},
        // Preview: a scene must be asked; the list is cut to it; automatic practice always on.
        {"preview by id", {}, "charlie", false, true, "", 0, 2, true, true},
        {"preview by route", "2", {}, false, true, "", 0, 1, true, true},
        {"preview without a scene", {}, {}, {}, true, preview},
        {"preview with a bad route", "7", {}, {}, true, range},
    };
    const std::vector<content::PreAimPractice> practices = PracticeChoiceList();
    for (const PracticeChoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        training::StartTrainingPayload payload;
        payload.module = "PreAim";
        payload.map = "de_inferno";
        payload.targetId = row.targetId;
        payload.scenarioId = row.scenarioId;
        payload.autoPractice = row.autoPractice;
        payload.editorPreview = row.preview;
        PreAimPracticeChoice choice;
        std::string error = "stale";
        const bool ok =
            ChoosePreAimPractice(payload, practices, kPracticeChoiceOrderNext, choice, error);
        EXPECT_EQ(error, row.error);
        ASSERT_EQ(ok, row.error.empty());
        if (!ok) {
            continue;
        }
        EXPECT_EQ(choice.practice, row.practice);
        EXPECT_EQ(choice.sourcePractice, row.sourcePractice);
        EXPECT_EQ(choice.practiceCount, row.preview ? 1U : practices.size());
        EXPECT_EQ(choice.requested, row.requested);
        EXPECT_EQ(choice.preview, row.preview);
        EXPECT_EQ(choice.autoPractice, row.autoOn);
        EXPECT_EQ(choice.targetId, std::to_string(row.practice + 1));
        EXPECT_EQ(choice.scenarioId, practices[row.sourcePractice].id);
    }
}

TEST(PreAimPracticeChoiceTest, TheOrdersNextIsReadOnlyWhenNothingIsAsked) {
    const std::vector<content::PreAimPractice> practices = PracticeChoiceList();
    training::StartTrainingPayload payload;
    PreAimPracticeChoice choice;
    std::string error;
    // Nothing asked: the order's next must lie in the list.
    ASSERT_TRUE(ChoosePreAimPractice(payload, practices, 0, choice, error));
    EXPECT_EQ(choice.practice, 0U);
    EXPECT_FALSE(ChoosePreAimPractice(payload, practices, 3, choice, error));
    EXPECT_EQ(error, kPreAimRouteOutOfRangeText);
    EXPECT_FALSE(ChoosePreAimPractice(payload, {}, 0, choice, error));
    EXPECT_EQ(error, kPreAimRouteOutOfRangeText);
    // A route asked: the order's next is not read, out of range or not.
    payload.targetId = "1";
    ASSERT_TRUE(ChoosePreAimPractice(payload, practices, 99, choice, error));
    EXPECT_EQ(choice.practice, 0U);
    EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace vorelix::preaim
