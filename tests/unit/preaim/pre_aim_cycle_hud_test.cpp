// The Prefire cycle HUD text: the practice line (plain, or the completed template), the
// paragraph separator, and the settings line with its fixed and translated labels.

#include <gtest/gtest.h>

#include <string>

#include "i18n/localizer.h"
#include "preaim/pre_aim_cycle_hud.h"

namespace vorelix::preaim {
namespace {

// A std::string, so that it can be joined to literals with + in the expected texts. The break
// comes from the header's constant, so the tests do not fix its characters.
const std::string kHudBreak(kPreAimHudLineBreak);

// Without a Localizer a translated label shows its key. Rules 2, 4 and 5 have fixed texts and
// never show one, while 0 and 3 do. The AI level is held within 0 and 3, so -4 reads as easy and 9
// as expert. Weapons 1 and 18 have names; 0 and 19 fall back to the random label. "AI" and "Bot"
// are fixed and joined to their value without a space.
TEST(PreAimCycleHudTest, WithoutALocalizerTheKeysShowAndTheFixedRulesRead) {
    const struct {
        const char* name;
        std::int64_t rule;
        std::int64_t weapon;
        std::int64_t ai;
        std::int64_t mode;
        std::string second;
    } cases[] = {
        {"rule 2", 2, 9, 1, 0,
         "preaim.hud.trainingMode.random D2 +25  AIcommon.botAi.standard  BotM4A1-S"},
        {"rule 4", 4, 18, 3, 1,
         "preaim.hud.trainingMode.full D4 +100  AIcommon.botAi.expert  BotSCAR-20"},
        {"rule 5", 5, 1, 0, 0,
         "preaim.hud.trainingMode.random D5 +500  AIcommon.botAi.easy  BotUMP-45"},
        {"rule 0 translated key", 0, 0, -4, 0,
         "preaim.hud.trainingMode.random preaim.hud.playerRule.d0  AIcommon.botAi.easy  "
         "Botcommon.random"},
        {"weapon out of the table, AI above 3", 3, 19, 9, 0,
         "preaim.hud.trainingMode.random preaim.hud.playerRule.d3  AIcommon.botAi.expert  "
         "Botcommon.random"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // practiceCompleted and autoPractice are not set, and the expected text accordingly has
        // the plain practice line and no "Next" part.
        const PreAimCycleHudView view{.practiceName = "Banana",
                                      .completed = 1,
                                      .targets = 4,
                                      .trainingMode = c.mode,
                                      .playerRule = c.rule,
                                      .botAiDifficulty = c.ai,
                                      .botWeapon = c.weapon};
        EXPECT_EQ(FormatPreAimCycleHud(view, nullptr), "Banana  1/4" + kHudBreak + c.second);
    }
}

// The template takes the practice name as {0}, the completed count as {1} and the targets as {2},
// so 3 of 3 reads "Banana done 3/3".
TEST(PreAimCycleHudTest, TranslatesLabelsAndTheCompletedLineAndAnnouncesTheNextPractice) {
    i18n::Localizer localizer;
    std::string error;
    // Asserted because without the bundle every later comparison would fail for the wrong reason;
    // the message from the failed load is printed instead.
    ASSERT_TRUE(localizer.StoreBundle("en", R"json({
      "preaim.hud.practiceCompleted": "{0} done {1}/{2}",
      "preaim.hud.trainingMode.random": "Random",
      "preaim.hud.trainingMode.full": "Full",
      "preaim.hud.playerRule.d1": "D1 +500 HP",
      "common.botAi.hard": "Hard",
      "common.random": "Random"
    })json",
                                      error))
        << error;
    // One view serves all three checks, and only autoPractice changes between them, so a
    // difference in the text comes from that flag or from the Localizer.
    PreAimCycleHudView view{.practiceName = "Banana",
                            .completed = 3,
                            .targets = 3,
                            .practiceCompleted = true,
                            .autoPractice = true,
                            .trainingMode = 1,
                            .playerRule = 1,
                            .botAiDifficulty = 2,
                            .botWeapon = 0};
    EXPECT_EQ(FormatPreAimCycleHud(view, &localizer),
              "Banana done 3/3" + kHudBreak + "Full D1 +500 HP  AIHard  BotRandom  Next 0.5s");
    // Turning this off removes only the "Next 0.5s" part at the end; the completed line stays.
    view.autoPractice = false;
    EXPECT_EQ(FormatPreAimCycleHud(view, &localizer),
              "Banana done 3/3" + kHudBreak + "Full D1 +500 HP  AIHard  BotRandom");
    // Completed without a Localizer: the plain line, still announcing the next practice.
    view.autoPractice = true;
    // The completed line does not fall back to its key as the labels do, since a bare key would
    // carry neither the name nor the counts.
    EXPECT_EQ(FormatPreAimCycleHud(view, nullptr),
              "Banana  3/3" + kHudBreak +
                  "preaim.hud.trainingMode.full preaim.hud.playerRule.d1  AIcommon.botAi.hard  "
                  "Botcommon.random  Next 0.5s");
}

}  // namespace
}  // namespace vorelix::preaim
