#pragma once
// What the Sniper module tests reach that no entry point of this work calls yet: the training
// player as the player entry binds it, and the diagnostic operations the round flow and the path
// preparation call (step lines, the developer path line, the shooting gate, the round-freeze
// restore step).

#include <cstdint>
#include <string_view>

#include "players/player_identity.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

struct SniperModuleAccess {
    static void BindTrainingPlayer(SniperModule& m, players::PlayerIdentity player) {
        m.trainingPlayer_ = player;
        m.hasTrainingPlayer_ = true;
    }
    static void TraceStep(SniperModule& m, std::int64_t duration_ns,
                          const content::SniperScenario* scenario, const content::SniperPath* path,
                          const players::PlayerRef* player, const players::PlayerRef* bot) {
        m.TraceStep("path-prepare.freeze.restore-player", "freeze", "restore-player", duration_ns,
                    "round-ready", scenario, path, player, bot, "ok");
    }
    static void ShowDevPathLine(SniperModule& m, const content::SniperScenario& scenario,
                                std::uint64_t path_index) {
        m.ShowDevPathLine(scenario, scenario.paths.at(path_index), path_index);
    }
    static void SetBotShootingGate(SniperModule& m, bool enabled, std::string_view reason) {
        m.SetBotShootingGate(enabled, reason);
    }
    static void ReportRoundFreezeRestoreStep(SniperModule& m, players::PlayerIdentity player,
                                             std::int64_t duration_ns) {
        m.ReportRoundFreezeRestoreStep(player, "round-reset", "round-freeze.restore.move-type",
                                       "move-type", duration_ns, "ok");
    }
};

}  // namespace vorelix::sniper
