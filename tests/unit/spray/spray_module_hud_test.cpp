// The Spray module's centre-screen line on the simulated server: its bytes (title, U+2029,
// message), the title it falls back to, and its re-sending every second while a scenario is
// trained, which ends by itself when the session, the scenario or the player is gone and starts
// again with the next line shown.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "spray/spray_control_module.h"
#include "ui/hud_service.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayHudAccess = SprayControlModuleAccess;

// Drives the module's HUD through the test access class and reads back the text messages the
// simulated engine recorded. The fixture first puts a session, a selected scenario and a bound
// player in place; a test then shows a line and steps a hand-held clock through the main
// scheduler, so resends happen only when a test lets time pass. Lines sent at once are read from
// the whole record, resent ones as what was added during a time window.
constexpr std::string_view kSprayHudTestSeparator = "\xE2\x80\xA9";

content::SprayScenario SprayHudTestScenario(std::string_view id, std::string_view name) {
    content::SprayScenario scenario;
    scenario.id = id;
    scenario.name = name;
    return scenario;
}

class SprayHudTest : public SprayModuleSimTest {
  protected:
    // A session (generation 7) training scenario "mid" ("Mid doors") in flow Preparing, with a
    // human training player who joined and spawned.
    players::PlayerRef BeginTraining() {
        // The player has to join before the bind, which takes the identity from player_;
        // CentreLines filters by the same player_, so a line sent earlier would be looked up under
        // the wrong slot.
        SprayHudAccess::BeginSession(*module_, 7, Payload());
        SprayHudAccess::SetScenarios(*module_, {SprayHudTestScenario("mid", "Mid doors")}, 0);
        SprayHudAccess::SetScenarioTexts(*module_, "mid", "Mid doors");
        SprayHudAccess::SetFlowState(*module_, SprayFlowState::kPreparing);
        player_ = JoinSpawned("Alice", false);
        SprayHudAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(player_));
        return player_;
    }

    // The centre lines the training player got so far.
    std::vector<std::string> CentreLines() const {
        std::vector<std::string> lines;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == player_.slot) {
                lines.push_back(message.text);
            }
        }
        return lines;
    }
    // The wall clock moved on by `ms`, the scheduler passing every 10 ms; the centre lines the
    // training player got meanwhile.
    std::vector<std::string> CentreLinesDuring(std::int64_t ms) {
        // The record is not cleared between calls, so the lines already there are counted first
        // and cut off below. A line shown just before the call is therefore not in the result.
        const std::size_t before = CentreLines().size();
        // Milliseconds to nanoseconds: 1050 becomes 1,050,000,000, which the loop covers in 105
        // steps of 10,000,000. The clock moves before each run, so the last pass runs at `until`
        // itself.
        const std::int64_t until = now_ + ms * 1'000'000;
        while (now_ < until) {
            now_ += 10'000'000;
            registry_.mainScheduler.Run(now_, 128);
        }
        std::vector<std::string> lines = CentreLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        return lines;
    }

    players::PlayerRef player_;
    // In nanoseconds; it carries on from one CentreLinesDuring call to the next, so the scheduler
    // sees time go only forward within a test.
    std::int64_t now_ = 0;
};

TEST_F(SprayHudTest, TheLineIsTheTitleTheParagraphSeparatorAndTheMessage) {
    BeginTraining();
    SprayHudAccess::ShowTrainingPlayerHud(*module_, "Hold the attack button", "Mid doors 1/2");
    EXPECT_EQ(CentreLines(), std::vector<std::string>{"Mid doors 1/2\xE2\x80\xA9"
                                                      "Hold the attack button"});
    // An empty message shows nothing; a bot gets no line.
    SprayHudAccess::ShowTrainingPlayerHud(*module_, "", "Mid doors 1/2");
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    SprayHudAccess::ShowHudText(*module_, bot, "Hold", "Title");
    EXPECT_EQ(CentreLines().size(), 1U);
}

TEST_F(SprayHudTest, TheTitleIsTheFirstOfTheGivenTheScenarioStatusNameIdAndModuleName) {
    std::string error;
    ASSERT_TRUE(others_.localizer.StoreBundle(
        "ru", R"({"training.module.spray": "Тренировка отдачи"})", error))
        << error;
    struct Case {
        std::string_view given;
        // nullopt selects no scenario at all, while an empty string selects one without a name;
        // both must fall through to the status name.
        std::optional<std::string_view> current;  // the selected scenario's name
        std::string_view statusName;
        std::string_view statusId;
        std::string_view locale;
        std::string_view title;
    };
    // The rows blank the sources from the front while the later ones stay filled, so a wrong order
    // shows up as a wrong title: in the second row "Current" must win although "Status" is set
    // too.
    const Case cases[] = {
        {"Given", "Current", "Status", "status_id", "en", "Given"},
        {"", "Current", "Status", "status_id", "en", "Current"},
        {"", "", "Status", "status_id", "en", "Status"},
        {"", std::nullopt, "Status", "status_id", "en", "Status"},
        {"", std::nullopt, "", "status_id", "en", "status_id"},
        {"", std::nullopt, "", "", "en", "Recoil training"},
        {"", std::nullopt, "", "", "ru", "Тренировка отдачи"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        training::StartTrainingPayload payload = Payload();
        payload.locale = c.locale;
        // The locale reaches the module with the payload, so each row begins its session anew; the
        // last two rows differ in nothing else.
        SprayHudAccess::BeginSession(*module_, 7, payload);
        if (c.current.has_value()) {
            SprayHudAccess::SetScenarios(*module_, {SprayHudTestScenario("current_id", *c.current)},
                                         0);
        } else {
            SprayHudAccess::SetScenarios(*module_, {}, std::nullopt);
        }
        SprayHudAccess::SetScenarioTexts(*module_, c.statusId, c.statusName);
        EXPECT_EQ(SprayHudAccess::TrainingTitle(*module_, c.given), c.title);
    }
}

TEST_F(SprayHudTest, TheLineIsResentEverySecondUntilThePlayerDiesAndTheNextLineStartsItAgain) {
    BeginTraining();
    const std::string line = "Mid doors" + std::string(kSprayHudTestSeparator) + "Get ready";
    // With no title given, the line falls back to the scenario's name, "Mid doors".
    SprayHudAccess::ShowTrainingPlayerHud(*module_, "Get ready", "");
    EXPECT_NE(SprayHudAccess::HudRefreshTaskId(*module_), 0U);
    // The 50 ms beyond the second keep the resend clear of the window's edge. The next window runs
    // from 1050 to 2050 ms and so holds just the resend due at about 2000.
    EXPECT_EQ(CentreLinesDuring(1050), std::vector<std::string>{line});
    EXPECT_EQ(CentreLinesDuring(1000), std::vector<std::string>{line});

    std::string error;
    // The kill alone need not clear the task; the id is checked after time has passed, when the
    // refresh has had its turn to find the player dead. Three seconds would have held three
    // resends.
    ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
    EXPECT_TRUE(CentreLinesDuring(3000).empty());
    EXPECT_EQ(SprayHudAccess::HudRefreshTaskId(*module_), 0U);

    SprayHudAccess::ShowTrainingPlayerHud(*module_, "Again", "Title");
    EXPECT_NE(SprayHudAccess::HudRefreshTaskId(*module_), 0U);
    // The line was shown while the player was still dead. The spawn has to come before the clock
    // moves, or the refresh would find no living player and end again.
    ASSERT_TRUE(engine_->Server().Spawn(player_.slot, error)) << error;
    // Joined as strings because "Again" begins with a hex digit: written straight after \xA9 in
    // one literal, its A would be read as part of the escape.
    EXPECT_EQ(CentreLinesDuring(1050),
              std::vector<std::string>{"Title" + std::string(kSprayHudTestSeparator) + "Again"});
}

TEST_F(SprayHudTest, ABlankMessageIsShownOnceButNotResent) {
    BeginTraining();
    SprayHudAccess::ShowTrainingPlayerHud(*module_, "  \t ", "Title");
    EXPECT_EQ(CentreLines().size(), 1U);
    // Checked before the clock moves, so a zero here means the refresh was not started, rather
    // than started and ended.
    EXPECT_EQ(SprayHudAccess::HudRefreshTaskId(*module_), 0U);
    EXPECT_TRUE(CentreLinesDuring(3000).empty());
}

TEST_F(SprayHudTest, TheRefreshEndsWithTheSessionItsGenerationOrTheIdleFlow) {
    struct Case {
        std::string_view name;
        // A plain function pointer is enough because the lambdas capture nothing and get the
        // module as their argument.
        void (*end)(SprayControlModule&);
    };
    const Case cases[] = {
        {"stop",
         [](SprayControlModule& m) { m.Stop(training::TrainingStopReason::kAppRequested); }},
        {"new generation", [](SprayControlModule& m) { SprayHudAccess::BeginSession(m, 8); }},
        {"idle",
         [](SprayControlModule& m) { SprayHudAccess::SetFlowState(m, SprayFlowState::kIdle); }},
        {"no scenario",
         [](SprayControlModule& m) { SprayHudAccess::SetScenarios(m, {}, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass joins another player and player_ then names that one, so the lines counted
        // below are those of the newest player.
        BeginTraining();
        SprayHudAccess::ShowTrainingPlayerHud(*module_, "Get ready", "");
        // Proves the refresh was running; without it the empty window after the end would also
        // pass for a refresh that had never started.
        ASSERT_EQ(CentreLinesDuring(1050).size(), 1U);
        c.end(*module_);
        EXPECT_TRUE(CentreLinesDuring(2000).empty());
        EXPECT_EQ(SprayHudAccess::HudRefreshTaskId(*module_), 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

}  // namespace
}  // namespace vorelix::spray
