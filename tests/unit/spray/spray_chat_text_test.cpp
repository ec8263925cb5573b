// The words of the ".spray" replies: the Bot AI level's name (a level outside 0..3, negative
// ones included, is Standard) and the flow state's label (its name in any letter case; any other
// name idle), each the bundle's text or the English fallback when the bundle lacks the key or
// gives it back as its text.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "i18n/localizer.h"
#include "spray/spray_chat_text.h"

namespace vorelix::spray {
namespace {

class SprayChatTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle("de", R"json({
          "common.botAi.easy": "leicht",
          "common.botAi.standard": "common.botAi.standard",
          "spray.flow.waveActive": "Welle läuft",
          "common.status.idle": "untätig"
        })json",
                                           error))
            << error;
    }

    i18n::Localizer localizer_;
};

TEST_F(SprayChatTextTest, BotAiLevelNamesWithStandardOutsideTheRange) {
    const struct {
        std::int64_t level;
        std::string_view english;
        std::string_view german;  // the bundle lacks hard and expert; standard is its own key
    } rows[] = {
        {0, "Easy", "leicht"},
        {1, "Standard", "Standard"},
        {2, "Hard", "Hard"},
        {3, "Expert", "Expert"},
        {4, "Standard", "Standard"},
        {-1, "Standard", "Standard"},
        {std::numeric_limits<std::int64_t>::min(), "Standard", "Standard"},
        {std::numeric_limits<std::int64_t>::max(), "Standard", "Standard"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SprayBotAiLevelName(localizer_, "en", row.level), row.english) << row.level;
        EXPECT_EQ(SprayBotAiLevelName(localizer_, "de", row.level), row.german) << row.level;
    }
    EXPECT_EQ(SprayBotAiLevelText(3).key, "common.botAi.expert");
}

TEST_F(SprayChatTextTest, FlowStateLabelsIgnoreLetterCaseAndTakeIdleForAnyOtherName) {
    const struct {
        std::string_view name;
        std::string_view key;
        std::string_view english;
        std::string_view german;
    } rows[] = {
        {"Preparing", "spray.flow.preparing", "preparing", "preparing"},
        {"ready", "spray.flow.ready", "ready", "ready"},
        {"COUNTDOWN", "spray.flow.countdown", "countdown", "countdown"},
        {"WaveActive", "spray.flow.waveActive", "wave active", "Welle läuft"},
        {"waveactive", "spray.flow.waveActive", "wave active", "Welle läuft"},
        {"RestartScheduled", "spray.flow.restartScheduled", "restart scheduled",
         "restart scheduled"},
        {"Idle", "common.status.idle", "idle", "untätig"},
        {"Unknown", "common.status.idle", "idle", "untätig"},
        {"", "common.status.idle", "idle", "untätig"},
        {"Wave Active", "common.status.idle", "idle", "untätig"},
        {"Ready ", "common.status.idle", "idle", "untätig"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SprayFlowStateText(row.name).key, row.key) << row.name;
        EXPECT_EQ(SprayFlowStateLabel(localizer_, "en", row.name), row.english) << row.name;
        EXPECT_EQ(SprayFlowStateLabel(localizer_, "de", row.name), row.german) << row.name;
    }
}

}  // namespace
}  // namespace vorelix::spray
