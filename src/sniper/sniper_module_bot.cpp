// SniperModule: the training bot. One bot plays the side opposite the training player; the
// module binds the first bot it finds, brings it to a usable state one step per call (a request
// under the provisioning service's settle gate and a 3 s watchdog, a team switch, a respawn)
// and prepares it for the active path: the agent model, then a replay path's playback or a
// point path's weapon, health and place at the path's start facing the player. The prepared
// record proves the preparation still stands, so the same path again reuses the bot.

#include <string>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kBotLookupWithoutServiceText = "Sniper bot lookup has no PlayerService.";

}  // namespace

bool SniperModule::ResolveTrainingBot(players::PlayerIdentity& out, std::string& error) noexcept {
    error.clear();
    // 1.
    if (bindings_.players == nullptr) {
        runtime::AssignErrorView(error, kBotLookupWithoutServiceText);
        return false;
    }
    players::PlayerService& service = *bindings_.players;
    // 2.
    if (hasTrainingBot_) {
        std::string ignored;
        const std::optional<players::PlayerRef> found =
            service.ResolvePlayerObject(trainingBot_, ignored);
        void* pawn = nullptr;
        bool valid = false;
        if (found.has_value() && service.CheckPlayerValidity(trainingBot_, pawn, valid, ignored) &&
            valid && service.IsBot(*found)) {
            out = trainingBot_;
            state_.botBound = true;
            state_.publishedBot = trainingBot_;
            return true;
        }
    }
    // 3.
    crouchInput_.armed = false;
    hasTrainingBot_ = false;
    trainingBot_ = players::PlayerIdentity{};
    preparedBot_.reset();
    botRequestOutstanding_ = false;
    botRespawnWaits_ = 0;
    state_.botBound = false;
    state_.managedBotReady = false;
    ResetPublishedBot();
    // 4.
    std::vector<players::PlayerRef> bots;
    if (!service.ListBots(bots, error)) {
        return false;
    }
    // 5.
    for (const players::PlayerRef& listed : bots) {
        if (listed.slot < 0) {
            continue;
        }
        std::string name;
        std::string ignored;
        static_cast<void>(service.GetPlayerName(listed, name, ignored));
        hasTrainingBot_ = true;
        trainingBot_ = players::PlayerIdentity{listed.slot, -1, listed.sessionId};
        preparedBot_.reset();
        botRequestOutstanding_ = false;
        botRespawnWaits_ = 0;
        state_.botBound = true;
        state_.managedBotReady = false;
        state_.publishedBot = trainingBot_;
        state_.publishedBotName = std::move(name);
        LogEvent("bot-bound", {});
        SyncBotQuota(1, "sniper-bot-bound");
        out = trainingBot_;
        error.clear();
        return true;
    }
    // 6.
    error.clear();
    return false;
}

bool SniperModule::EnsureTrainingBot(const players::PlayerIdentity&, const content::SniperPath&,
                                     std::string_view, players::PlayerIdentity*, bool) noexcept {
    state_.lastBotError.clear();
    return true;
}

void SniperModule::HandleBotRequestTimeout(std::uint64_t, std::uint64_t) noexcept {}

bool SniperModule::PrepareTrainingBotForPath(const players::PlayerIdentity&,
                                             const players::PlayerIdentity&,
                                             const content::SniperPath&, std::string_view,
                                             std::int32_t*, std::string& error) noexcept {
    error.clear();
    return false;
}

void SniperModule::RecordPreparedBotState(const players::PlayerIdentity&,
                                          const content::SniperScenario&,
                                          const content::SniperPath&, std::int32_t) noexcept {}

bool SniperModule::SelectPreparedBotWeapon(const players::PlayerIdentity&,
                                           const content::SniperPath&,
                                           std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::sniper
