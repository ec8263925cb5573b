// The module host's start and stop callbacks against recording steps: every step the callbacks
// take is noted in one journal, so each test reads the whole sequence.

#include "plugin/training/training_module_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorelix::plugin {
namespace {

using Journal = std::vector<std::string>;

// Stands in for the steps that the start and stop callbacks drive. The accept flags choose whether
// a start or stop succeeds, and the journal keeps the order of the calls.
class RecordingSteps final : public TrainingModuleControlSteps {
  public:
    // Reads of the status are not journaled, so the tests leave open when and how often the
    // callbacks look at it.
    const training::TrainingCoordinatorStatus& CoordinatorStatus() const override { return status; }
    // The locale is noted here and in StartTraining, so a test can tell whether both steps
    // received the same filled-in payload.
    void EndScenePreviewForStart(const training::StartTrainingPayload& payload) override {
        journal.push_back("end-preview-for-start " + payload.module + " locale=" + payload.locale);
    }
    void EndScenePreview() override { journal.push_back("end-preview"); }
    // A refusal writes its code into status, which CoordinatorStatus returns by reference. That
    // lets the callback find the code of this very attempt after the call, as the missing-map-data
    // rule requires.
    bool StartTraining(const training::StartTrainingPayload& payload, std::string& error) override {
        journal.push_back("start " + payload.module + " locale=" + payload.locale);
        if (!acceptStart) {
            error = refusalText;
            status.lastErrorCode = refusalCode;
        }
        return acceptStart;
    }
    bool StopTraining(std::string& error) override {
        journal.push_back("stop");
        if (!acceptStop) {
            error = "Native training coordinator stop requires the game thread.";
        }
        return acceptStop;
    }
    void RefreshTrainingMenuInput(std::string_view reason) override {
        journal.push_back("refresh " + std::string(reason));
    }
    // Notes the code from the status it is handed, which shows that the outcome is reported with
    // the state left by the attempt. After a success in these tests the code is empty and the
    // entry ends in "code=".
    void HandleTrainingStartOutcome(const training::StartTrainingPayload& payload, bool success,
                                    const training::TrainingCoordinatorStatus& seen) override {
        journal.push_back("outcome " + payload.module + (success ? " started" : " refused") +
                          " code=" + seen.lastErrorCode);
    }
    void ClearPendingNoMapDataNotice() override { journal.push_back("clear-notice"); }
    void ResetTrainingMenus() override { journal.push_back("reset-menus"); }

    Journal journal;
    training::TrainingCoordinatorStatus status;
    bool acceptStart = true;
    bool acceptStop = true;
    // Used only when acceptStart is false: the text goes to the caller's error, the code below
    // into the coordinator status.
    std::string refusalText;
    std::string refusalCode;
};

// The map is fixed because no test here depends on it; only the module and the locale vary.
training::StartTrainingPayload Request(std::string module, std::string locale) {
    training::StartTrainingPayload payload;
    payload.module = std::move(module);
    payload.map = "de_dust2";
    payload.locale = std::move(locale);
    return payload;
}

// The locale is taken from the payload first, then from the coordinator, then "en". This applies
// to the exact name DevSceneEditor alone: PreAim and the lower-case spelling keep their empty
// locale.
TEST(TrainingModuleControlTest, OnlyASceneEditorStartWithoutALocaleTakesTheCoordinatorsOrEn) {
    struct Case {
        const char* module;
        const char* payloadLocale;
        const char* coordinatorLocale;
        const char* sentLocale;
    };
    const Case cases[] = {
        {"DevSceneEditor", "", "zh-CN", "zh-CN"}, {"DevSceneEditor", "", "", "en"},
        {"DevSceneEditor", "ru", "zh-CN", "ru"},  {"PreAim", "", "zh-CN", ""},
        {"devsceneeditor", "", "zh-CN", ""},
    };
    for (const Case& c : cases) {
        RecordingSteps steps;
        steps.status.locale = c.coordinatorLocale;
        const training::StartTrainingPayload payload = Request(c.module, c.payloadLocale);
        std::string error;
        ASSERT_TRUE(RunModuleControlStart(steps, payload, error)) << c.module;
        // The preview step and the start must both see the filled-in locale. For the first row
        // both entries read "DevSceneEditor locale=zh-CN", although the payload came in without
        // one.
        const std::string sent = std::string(c.module) + " locale=" + c.sentLocale;
        EXPECT_EQ(steps.journal, (Journal{"end-preview-for-start " + sent, "start " + sent,
                                          "refresh module-control-start",
                                          "outcome " + std::string(c.module) + " started code="}))
            << c.module << " " << c.coordinatorLocale;
        // The caller's payload stays as it was.
        EXPECT_EQ(payload.locale, c.payloadLocale);
    }
}

// The outcome step still runs after a refusal; only the menu refresh is left out. The error text
// is emptied when the code is exactly TRAINING_MAP_DATA_MISSING, so the lower-case variant keeps
// its text.
TEST(TrainingModuleControlTest, ARefusedStartSkipsTheRefreshAndOnlyMissingMapDataLosesItsText) {
    struct Case {
        const char* code;
        const char* errorAfter;
    };
    const Case cases[] = {
        {"TRAINING_MAP_DATA_MISSING", ""},
        {"TRAINING_START_FAILED", "This training module is not built yet."},
        {"training_map_data_missing", "This training module is not built yet."},
    };
    for (const Case& c : cases) {
        RecordingSteps steps;
        steps.acceptStart = false;
        // The same text is used for each code, so whether it survives depends on the code alone.
        steps.refusalText = "This training module is not built yet.";
        steps.refusalCode = c.code;
        std::string error;
        EXPECT_FALSE(RunModuleControlStart(steps, Request("Nades", "en"), error)) << c.code;
        EXPECT_EQ(error, c.errorAfter) << c.code;
        EXPECT_EQ(steps.journal,
                  (Journal{"end-preview-for-start Nades locale=en", "start Nades locale=en",
                           "outcome Nades refused code=" + std::string(c.code)}))
            << c.code;
    }
}

// The preview ends even when the stop is then refused. Clearing the notice and resetting the menus
// wait for a successful stop, so a refused one leaves both untouched and passes the coordinator's
// error on.
TEST(TrainingModuleControlTest, TheStopEndsThePreviewFirstAndResetsTheMenusOnlyAfterASuccess) {
    struct Case {
        bool accept;
        Journal journal;
        const char* error;
    };
    const Case cases[] = {
        {true, {"end-preview", "stop", "clear-notice", "reset-menus"}, ""},
        {false,
         {"end-preview", "stop"},
         "Native training coordinator stop requires the game thread."},
    };
    for (const Case& c : cases) {
        RecordingSteps steps;
        steps.acceptStop = c.accept;
        std::string error;
        EXPECT_EQ(RunModuleControlStop(steps, error), c.accept);
        EXPECT_EQ(steps.journal, c.journal);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace vorelix::plugin
