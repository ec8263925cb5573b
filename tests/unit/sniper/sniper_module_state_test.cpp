// The Sniper module's round state, gates and published state on the simulated server: the round
// state names published as the flow state with one activity notice per change, the movement
// latch armed only in ready with bound input, the crouch input kept only in the active round or
// held across a restart; the Bot AI tree of each difficulty and its refusals with their console
// line; the shooting gate closed by start and stop and opened only when asked; the progress
// clamp, the event log filter, the published scenario number and bot status; the session locale
// and the loadout choice a start takes; a stop for every reason names its clean-up; the menu
// toggle refuses a bot; chat text goes out with the colour tags as bytes, centre text as it is.

#include <algorithm>
#include <string>
#include <string_view>

#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperStateTreeRoot = "scripts/ai/_v/20/sniper_training/trees/";

TEST_F(SniperModuleSimTest, RoundStateIsPublishedByNameAndNotifiedOncePerChange) {
    std::size_t notices = 0;
    others_.publisher.SetActivityCallback([&notices]() { ++notices; });
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 60, error)) << error;
    const struct {
        std::uint8_t value;
        std::string_view name;
    } rows[] = {
        {1, "preparing"},         {2, "frozen"},    {3, "ready"},   {4, "countdown"}, {5, "active"},
        {6, "restart_scheduled"}, {7, "completed"}, {9, "unknown"}, {0, "idle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = notices;
        const auto state = static_cast<SniperRoundState>(row.value);
        SniperModuleAccess::SetRoundState(*module_, state);
        EXPECT_EQ(SniperModuleAccess::FlowState(*module_).value_or("absent"), row.name);
        EXPECT_EQ(module_->State().roundState, state);
        // The first row repeats the start's state: no notice.
        EXPECT_EQ(notices - before, row.value == 1 ? 0u : 1u);
        SniperModuleAccess::SetRoundState(*module_, state);
        EXPECT_EQ(notices - before, row.value == 1 ? 0u : 1u) << "the same state again";
    }
    others_.publisher.SetActivityCallback(nullptr);
}

TEST_F(SniperModuleSimTest, TheLatchArmsOnlyInReadyWithBoundInputOfAnActiveSession) {
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 61, error)) << error;
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    EXPECT_FALSE(SniperModuleAccess::MovementArmed(*module_)) << "no input bound";
    SniperModuleAccess::SetInputKey(*module_, 0x4242);
    EXPECT_TRUE(SniperModuleAccess::MovementArmed(*module_)) << "bound while ready";
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kCountdown);
    EXPECT_FALSE(SniperModuleAccess::MovementArmed(*module_)) << "leaving ready";
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    EXPECT_TRUE(SniperModuleAccess::MovementArmed(*module_)) << "entering ready";

    // The crouch input: kept in the active round and, held, across a scheduled restart.
    PointCrouchInputState& crouch = SniperModuleAccess::CrouchInput(*module_);
    crouch.armed = true;
    crouch.held = true;
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kActive);
    EXPECT_TRUE(crouch.armed);
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kRestartScheduled);
    EXPECT_TRUE(crouch.armed);
    crouch.held = false;
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kRestartScheduled);
    EXPECT_FALSE(crouch.armed);

    // A stop unbinds the input; ready no longer arms.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    EXPECT_FALSE(SniperModuleAccess::MovementArmed(*module_));
}

TEST_F(SniperModuleSimTest, EachDifficultyLoadsItsTreeBetweenTwoCacheClears) {
    const std::string_view trees[] = {"easy", "normal", "hard", "expert"};
    std::uint64_t session = 70;
    for (std::int64_t level = 0; level < 4; ++level) {
        const std::string tree = std::string(kSniperStateTreeRoot) + "sniper_training_" +
                                 std::string(trees[level]) + ".kv3";
        SCOPED_TRACE(tree);
        training::StartTrainingPayload payload = Payload();
        payload.botAiDifficulty = level;
        const std::size_t mark = CommandMark();
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, ++session, error)) << error;
        const SniperSimLines commands = CommandsSince(mark);
        const auto line =
            std::find(commands.begin(), commands.end(), "mp_bot_ai_bt \"" + tree + "\"");
        ASSERT_NE(line, commands.end());
        ASSERT_NE(line, commands.begin());
        ASSERT_NE(line + 1, commands.end());
        EXPECT_EQ(*(line - 1), "mp_bot_ai_bt_clear_cache");
        EXPECT_EQ(*(line + 1), "mp_bot_ai_bt_clear_cache");
        EXPECT_EQ(others_.aiProfile.TreePath(), tree);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(SniperModuleSimTest, TreeRefusalsEndTheStartOrApplyNothing) {
    std::string error;
    // Outside 0..3 no tree is sent.
    ASSERT_TRUE(module_->Start(Payload(), true, 80, error)) << error;
    SniperModuleAccess::SetBotAiDifficulty(*module_, 4);
    std::size_t mark = CommandMark();
    EXPECT_FALSE(SniperModuleAccess::ApplyBotAiProfile(*module_, error));
    EXPECT_EQ(error, "Sniper Bot AI difficulty is outside the supported range.");
    EXPECT_TRUE(CommandsSince(mark).empty());
    module_->Stop(training::TrainingStopReason::kAppRequested);

    // A tree the service refuses fails the start with its text and the module's console line.
    others_.aiProfile.Reset();  // no engine: every apply is refused
    mark = CommandMark();
    EXPECT_FALSE(module_->Start(Payload(), true, 81, error));
    const std::string refusal = "Training Bot AI profile requires a ready game-thread engine.";
    EXPECT_EQ(error, refusal);
    EXPECT_EQ(module_->State().lastError, refusal);
    EXPECT_FALSE(module_->State().active);
    EXPECT_EQ(module_->ResourceScope().Hooks().LiveCount(), 0u);
    EXPECT_EQ(
        LogWith("[VORELIX] Sniper bot AI profile failed difficulty=1 tree=" +
                std::string(kSniperStateTreeRoot) + "sniper_training_normal.kv3 error=" + refusal)
            .size(),
        1u);
}

TEST_F(SniperModuleSimTest, TheShootingGateOpensOnlyWhenAskedAndStartAndStopCloseIt) {
    ASSERT_TRUE(engineService_.SetConVarString("bot_dont_shoot", "0"));
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 90, error)) << error;
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
    SniperModuleAccess::SetBotShootingGate(*module_, true, "duel-start");
    EXPECT_EQ(ConVar("bot_dont_shoot"), "false") << "bot_dont_shoot 0 lets bots shoot";
    SniperModuleAccess::SetBotShootingGate(*module_, false, "round-reset");
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
    SniperModuleAccess::SetBotShootingGate(*module_, true, "replay-start");
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true") << "a stop closes the gate";

    // A stop of the stopped module leaves the gate as it is.
    ASSERT_TRUE(engineService_.SetConVarString("bot_dont_shoot", "0"));
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "false");
}

TEST_F(SniperModuleSimTest, ProgressIsClampedAndOnlyFailureEventsAreLogged) {
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 100, error)) << error;
    const struct {
        std::int32_t percent;
        std::string_view sent;
    } progress[] = {{120, "\"progress\":100"}, {-5, "\"progress\":0"}, {40, "\"progress\":40"}};
    for (const auto& row : progress) {
        const std::string text = "sniper-progress-" + std::to_string(row.percent);
        SniperModuleAccess::PublishProgress(*module_, row.percent, text);
        const SniperSimLines sent = EventsWith(text);
        ASSERT_EQ(sent.size(), 1u) << text;
        EXPECT_NE(sent.front().find(row.sent), std::string::npos) << sent.front();
    }

    const struct {
        std::string_view code;
        bool printed;
    } events[] = {
        {"point-path-movement-timeout", true},
        {"bot-setup-failed", true},
        {"module-entry-loadout-knife-subclass-degraded", true},
        {"replay-unavailable", true},
        {"usercmd-rejected", true},
        {"trace-engagement-point", false},
        {"point-path-weapon-select-warning", false},
        {"path-selected", false},
        {"Failed-upper", false},  // the words are matched case-sensitively
    };
    for (const auto& row : events) {
        SniperModuleAccess::LogEvent(*module_, row.code, "detail");
        EXPECT_EQ(LogWith("[VORELIX] Sniper " + std::string(row.code) + ": detail").size(),
                  row.printed ? 1u : 0u)
            << row.code;
    }
    // A detail quoting outside text cannot break the console line.
    SniperModuleAccess::LogEvent(*module_, "bot-setup-failed", "name\nforged");
    EXPECT_EQ(LogWith("[VORELIX] Sniper bot-setup-failed: name\\x0Aforged").size(), 1u);
}

TEST_F(SniperModuleSimTest, PublishedStateNumbersTheScenarioAndAsksForOneBot) {
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "apps";  // the first scenario of the collection
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 110, error)) << error;
    const SniperSimLines started = EventsWith("training-started");
    ASSERT_FALSE(started.empty());
    const std::string& last = started.back();
    for (const std::string_view field :
         {"\"module\":\"SniperTraining\"", "\"map\":\"de_inferno\"", "\"scenarioId\":\"Apps\"",
          "\"targetId\":\"Apps\"", "\"scenarioNumber\":1", "\"scenarioCount\":3",
          "\"botAiDifficulty\":1", "\"flowState\":\"preparing\"",
          "\"botStatus\":{\"desiredCount\":1,\"preparedCount\":0,\"managedCount\":0,"
          "\"readyCount\":0,\"provisionPending\":false}"}) {
        EXPECT_NE(last.find(field), std::string::npos) << field << " in " << last;
    }
    EXPECT_EQ(last.find("playerName"), std::string::npos) << last;
}

TEST_F(SniperModuleSimTest, StartTakesTheLocaleAndTheLoadoutChoice) {
    const struct {
        const char* payload;
        std::string_view kept;
    } rows[] = {
        {"pt_BR", "pt-br"},
        {"", "pt-br"},     // the module's locale
        {"???", "pt-br"},  // a tag the normaliser refuses counts as none
        {"ZH", "zh-cn"},
    };
    std::uint64_t session = 120;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        training::StartTrainingPayload payload = Payload();
        payload.locale = row.payload;
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, ++session, error)) << error;
        EXPECT_EQ(module_->State().locale, row.kept);
        EXPECT_NE(EventsWith("training-started")
                      .back()
                      .find("\"locale\":\"" + std::string(row.kept) + "\""),
                  std::string::npos);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }

    // The stored choice is the session's; one the module does not admit is repaired.
    ASSERT_TRUE(
        others_.loadout.SetSlot("SniperTraining", training::WeaponSlot::kPrimary, "weapon_ssg08"));
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, ++session, error)) << error;
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
    EXPECT_EQ(module_->State().knifeWeapon, "weapon_knife");
    module_->Stop(training::TrainingStopReason::kAppRequested);
}

TEST_F(SniperModuleSimTest, TheMenuToggleRefusesABot) {
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), true, 130, error)) << error;
    const players::PlayerRef bot = JoinSpawned("SniperStateBot", true);
    EXPECT_FALSE(module_->ToggleMenu(bot.slot, error));
    EXPECT_EQ(error, "Sniper menu toggle requires a real player.");
    EXPECT_FALSE(module_->HandlesMenuInput(bot.slot));
    EXPECT_FALSE(module_->HandlesMenuInput(64));
    EXPECT_FALSE(module_->ToggleMenu(64, error));
    EXPECT_EQ(error, "Sniper menu toggle slot is invalid.");
}

TEST_F(SniperModuleSimTest, ChatTextCarriesColourBytesAndCentreTextStaysAsWritten) {
    const players::PlayerRef player = JoinSpawned("SniperStateHuman", false);
    const auto said = [this, &player](std::uint32_t channel) {
        std::vector<std::string> texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == channel && message.slot == player.slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    };
    SniperModuleAccess::SendChatText(*module_, player.slot, "[green]Hit [red]x[/]");
    SniperModuleAccess::SendChatText(*module_, player.slot, "Hit [Green]x");
    SniperModuleAccess::SendChatText(*module_, player.slot, "");
    SniperModuleAccess::SendCenterText(*module_, player.slot, "[green]2");
    EXPECT_EQ(said(ui::HudService::kChatChannel),
              (std::vector<std::string>{" \x04Hit \x07x\x01", "Hit [Green]x"}));
    EXPECT_EQ(said(ui::HudService::kCentreChannel), (std::vector<std::string>{"[green]2"}));
}

}  // namespace
}  // namespace vorelix::sniper
