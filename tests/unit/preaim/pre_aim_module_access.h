#pragma once
// What the Prefire module tests reach that no entry point of this work calls yet: the quota
// re-sync, a re-plan, the bot event line and the progress publish (later Prefire work calls
// them from bot refresh, restarts, deaths and the entry), the managed bot list and the death
// restart flag; the scene's steps the training player's entry calls (guide line, map clean-up),
// the kill reward the death handler calls, and the records they read; a bot managed on the
// cycle's next target (the adoption fills the roster), a practice's bot count, and what the menus
// and the chat call (route, target mode, Bot AI); a menu page with the cursor on a chosen item.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

struct PreAimModuleAccess {
    static void ScheduleQuotaSync(PreAimModule& m, std::uint64_t count, std::string_view label) {
        m.ScheduleTrainingBotQuotaSync(count, label);
    }
    static bool Replan(PreAimModule& m, bool reuse_bots, bool keep_selection, std::string& error) {
        return m.PlanBotCycle(m.payload_, m.state_.sessionId, error, reuse_bots, keep_selection);
    }
    static void TraceBotEvent(PreAimModule& m, std::string_view event, players::PlayerIdentity bot,
                              std::uint64_t target, std::string_view error) {
        m.TraceBotEvent(event, bot, target, error, "test-reason");
    }
    static void PublishProgress(PreAimModule& m, std::int32_t percent, std::string_view text) {
        m.PublishProgress(percent, text);
    }
    static std::vector<ManagedBotBinding>& ManagedBots(PreAimModule& m) {
        return m.roster_.managedBots;
    }
    static const PreAimTargetSelection& Selection(const PreAimModule& m) {
        return m.targetSelection_;
    }
    static std::uint64_t CycleGeneration(const PreAimModule& m) { return m.cycleGeneration_; }
    static bool& DeathRestartPending(PreAimModule& m) { return m.playerDeathRestartPending_; }

    // Scene and rewards.
    // `player` bound as the training player and his setup applied.
    static void BindReadyPlayer(PreAimModule& m, players::PlayerIdentity player) {
        m.trainingPlayer_.emplace().identity = player;
        m.state_.playerBound = true;
        m.state_.playerReady = true;
    }
    static void SetPlayerReady(PreAimModule& m, bool ready) { m.state_.playerReady = ready; }
    static void UnbindPlayer(PreAimModule& m) { m.trainingPlayer_.reset(); }
    static void BuildGuideLine(PreAimModule& m) { m.BuildGuideLine(); }
    static void CleanupGuideLine(PreAimModule& m, bool remove) { m.CleanupGuideLine(remove); }
    static const PreAimGuideLine& Guide(const PreAimModule& m) { return m.guide_; }
    // The selected practice's guide points replaced.
    static void SetGuidePoints(PreAimModule& m, std::vector<training::TrainingPoint> points) {
        m.practices_.at(m.selectedPractice_.value()).guide_points = std::move(points);
    }
    static void ScheduleMapBreakablePasses(PreAimModule& m) { m.ScheduleMapBreakablePasses(); }
    static std::pair<std::uint64_t, std::uint64_t> MapGenerations(const PreAimModule& m) {
        return {m.cleanedGeneration_, m.pendingGeneration_};
    }
    static void ScheduleKillReward(PreAimModule& m) { m.ScheduleKillReward(); }
    static training::TrainingOperationQueue& Queue(PreAimModule& m) { return m.operationQueue_; }
    static void SetLoadout(PreAimModule& m, std::string primary, std::string secondary,
                           std::array<std::int32_t, 3> handles) {
        m.loadout_.primaryWeapon = std::move(primary);
        m.loadout_.secondaryWeapon = std::move(secondary);
        m.loadout_.weaponHandles = handles;
    }
    static void CompletePractice(PreAimModule& m) { m.practiceCompleted_ = true; }

    // Managed bots: provisioning, team correction, refresh and respawn.
    static const PreAimBotRoster& Roster(const PreAimModule& m) { return m.roster_; }
    static bool RemoveExcessBot(PreAimModule& m, players::PlayerIdentity bot) {
        return m.RemoveExcessBot(bot, "test-excess");
    }
    static void RequestRefresh(PreAimModule& m, std::int64_t delay_ms) {
        m.RequestTrainingBotsRefresh(delay_ms);
    }
    static void RequestMissingBots(PreAimModule& m, players::PlayerTeam team, std::uint64_t count) {
        m.RequestMissingTrainingBots(team, count, "test-missing");
    }
    static std::uint64_t CountManagedBots(const PreAimModule& m) { return m.CountManagedBots(); }

    // Managed bots: adoption and layout, placement and equipment, labels and glows. The adoption
    // past the team check (the check is the team correction's), and the steps the game events
    // and the refresh call.
    static void TakeAvailableBot(PreAimModule& m, players::PlayerRef bot, std::string_view reason) {
        m.TakeAvailableBot(bot, reason, 0);
    }
    static void AdoptAvailableBot(PreAimModule& m, players::PlayerIdentity bot) {
        m.AdoptAvailableBot(bot, "test-adopt");
    }
    static void ScheduleBotAvailability(PreAimModule& m, players::PlayerIdentity bot) {
        m.ScheduleBotAvailability(bot, "test-availability");
    }
    static const std::vector<players::PlayerIdentity>& AvailabilityPending(const PreAimModule& m) {
        return m.roster_.availabilityPending;
    }
    static void LayoutManagedBot(PreAimModule& m, players::PlayerIdentity bot,
                                 std::string_view reason) {
        m.LayoutManagedBot(bot, reason);
    }
    static void EnsureTrainingBotsReady(PreAimModule& m) {
        m.EnsureTrainingBotsReady("ensure-bots-ready");
    }
    static std::uint64_t LayoutGeneration(const PreAimModule& m) { return m.layoutGeneration_; }
    static bool PlacementCurrent(const PreAimModule& m, std::size_t binding,
                                 players::PlayerRef bot) {
        return m.IsPlacementCurrent(m.roster_.managedBots.at(binding), bot);
    }
    static bool EquipmentCurrent(const PreAimModule& m, std::size_t binding,
                                 players::PlayerRef bot) {
        return m.IsEquipmentCurrent(m.roster_.managedBots.at(binding), bot);
    }
    static void SetBotWeapon(PreAimModule& m, std::int64_t weapon) { m.botWeapon_ = weapon; }
    static const content::PrefirePose& Target(const PreAimModule& m, std::uint64_t index) {
        return m.SelectedPractice()->targets.at(static_cast<std::size_t>(index));
    }
    // The glow setting turned to `enabled` and applied to every managed bot.
    static std::uint64_t SetBotGlow(PreAimModule& m, bool enabled) {
        m.botGlowEnabled_ = enabled;
        return m.SetBotGlowEnabled("test-glow");
    }

    // Game events and practice flow.
    // `bot` managed on the cycle's next target, as the adoption that fills the roster does.
    static void ManageBot(PreAimModule& m, const players::PlayerRef& bot) {
        ManagedBotBinding& binding = m.roster_.managedBots.emplace_back();
        binding.bot = players::IdentityOf(bot);
        binding.targetIndex = m.botCycle_.Next().value_or(PreAimModule::kNoTarget);
    }
    // The selected practice's bot count replaced (a count the plan refuses makes restarts fail).
    static void SetPracticeBots(PreAimModule& m, std::int32_t bots) {
        m.practices_.at(m.selectedPractice_.value()).bot_count = bots;
    }
    // What the menus and the chat call.
    static bool SwitchRoute(PreAimModule& m, std::uint64_t index, std::string_view message,
                            std::string& error) {
        return m.SwitchRoute(index, message, error);
    }
    static bool SetTargetMode(PreAimModule& m, std::uint64_t mode, std::string& error) {
        return m.SetTargetMode(mode, error);
    }
    static bool ChangeBotAi(PreAimModule& m, std::uint64_t difficulty, std::string& error) {
        return m.ApplyBotAiDifficultyChange(difficulty, error);
    }

    // The Prefire menu: a page opened with the cursor on one of its items (what the menu keys
    // reach by moving), the menu map another letter case or map, and an item id no page shows
    // handed to the selection handler.
    static bool OpenMenuPage(PreAimModule& m, const players::PlayerRef& player, PreAimMenuPage page,
                             std::string_view cursor, std::string& error) {
        ui::MenuOpenOptions options;
        options.selectedItemId = std::string(cursor);
        return m.OpenMenuPage(player, page, error, std::move(options));
    }
    static void SetSessionMapName(PreAimModule& m, std::string map) {
        m.sessionMapName_ = std::move(map);
    }
    static ui::MenuSelectionAction SelectItem(PreAimModule& m, std::int32_t slot, std::string id,
                                              PreAimMenuPage current) {
        return m.HandleMenuSelection(ui::MenuSelection{slot, 1, 0, std::move(id)}, current);
    }

    // The chat command: the map the routes page lists, the module's map forgotten (as before
    // any map began), and the random route request the menu makes.
    static const std::string& SessionMapName(const PreAimModule& m) { return m.sessionMapName_; }
    static void ForgetMapName(PreAimModule& m) { m.state_.mapName.clear(); }
    static bool RequestRandomRoute(PreAimModule& m, std::string_view map, std::string& error) {
        return m.RequestRandomRouteStart(map, error);
    }

    // Benchmarks (bench/preaim): one refresh pass as its scheduled task runs it.
    static void ReconcileBots(PreAimModule& m) { m.ReconcileTrainingBots(); }
};

}  // namespace vorelix::preaim
