// The end of a professional demonstration: the stop, which tears down what the demonstration
// started and brings its owner back from the spectators, and the restoration of the owner's saved
// state once he is back in his own pawn, followed by the kick of the demonstration's bot and the
// bot quota sync.

#include <algorithm>
#include <cstdint>
#include <string>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/demonstration_texts.h"
#include "nades/core/throws/pro_demonstration.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_log.h"
#include "nades/core/throws/replay_playback.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "training/services/training_bot_provisioning_service.h"

namespace vorelix::nades {

// The boundary for exceptions of the stop: RunStop builds strings and may throw, and when it does
// the demonstration is dropped rather than left half stopped.
void ProDemonstration::StopDemonstration(std::string_view reason) noexcept {
    try {
        RunStop(reason);
    } catch (...) {
        LogReplayEvent("demonstration-failed", "out of memory");
        AbandonDemonstration();
    }
}

// The last resort after an exception. It cancels the watch, clears the neutral input key and drops
// the state, so that later calls find no demonstration; it does not go through the owner's
// restoration. The list of bots still to be kicked is kept.
void ProDemonstration::AbandonDemonstration() noexcept {
    if (watchTask_ != 0) {
        ctx_.scope.TickTasks().Cancel(watchTask_);
        watchTask_ = 0;
    }
    playback_.SetNeutralInputKey(0);
    state_.reset();
}

// Works in two stages: the first call tears down and enters the restoring phase, and a call that
// finds this phase only tries the restoration again. Calls into the host, playback and players may
// end the demonstration, so state_ is tested again after them. Bots left from earlier kicks are
// retried even when no demonstration runs.
void ProDemonstration::RunStop(std::string_view reason) {
    RetryUnkickedBots();
    if (!state_.has_value()) {
        return;
    }
    // 1.
    inputHud_.HideReplayInputHud();
    // A quiet stop sends no restoration messages and does not wait: it skips the settling tick and
    // the respawn deadline, so the restoration finishes in the same call.
    const bool quiet = reason == "nades-stop" || !ctx_.status.active;
    // 2.
    if (state_->phase == DemonstrationPhase::kRestoring) {
        RestoreDemonstrationOwner(quiet);
        return;
    }
    // 3.
    if (reason.find("failed") != std::string_view::npos ||
        reason.find("unavailable") != std::string_view::npos || reason == "timeout") {
        // The log takes more reasons than the chat: "timeout" and an "unavailable" reason are
        // logged here, but only a reason containing "failed" also sends the failure sentence
        // further down.
        LogReplayEvent("demonstration-failed", reason);
    }
    // 4.
    host_.ResetCtrlPressSequence();
    playback_.SetNeutralInputKey(0);
    if (state_->ownerSaved) {
        ctx_.trainingPlayer.ResetInput();
    }
    // The restoration counts its own passes from zero, so a count left by an earlier phase must
    // not shorten the owner's settling tick.
    state_->attempts = 0;
    EnterPhase(DemonstrationPhase::kRestoring, kRestoringNs);
    // 5.
    exchange_.ClearPendingLoad();
    // 6. A bot the acquisition already chose for the owner is the demonstration's to kick.
    if (const std::optional<PendingReplayBotRequest>& pending = acquisition_.Pending();
        pending.has_value() && !state_->bot.has_value() && pending->owner == state_->owner &&
        pending->candidateBot.has_value()) {
        state_->bot =
            players::PlayerRef{pending->candidateBot->slot, pending->candidateBot->sessionId};
    }
    // Cleared only after the candidate bot has been copied into the state; the other way round its
    // identity would be lost and nobody would kick it.
    acquisition_.ClearPendingReplayBot();
    // 7.
    playback_.StopReplay(reason, false);
    // 8.
    if (reason != "complete") {
        // A demonstration that ran to its end keeps the projectile follow hold, which the
        // restoration later reads to set the reload key state; every other reason drops it.
        host_.ResetProjectileFollowHold();
    }
    host_.StopProjectileFollow(reason);
    if (!state_.has_value()) {
        return;
    }
    // 9.
    const std::optional<players::PlayerRef> owner = ResolveOwner();
    if (owner.has_value() && reason.find("failed") != std::string_view::npos) {
        ctx_.messages.SendChatMessage(owner->slot, demonstration_text::kDemonstrationFailed);
    }
    // 10.
    players::PlayerService* players = ctx_.bindings.players;
    // Only an owner who was saved and parked is moved back. His team has to be changed before the
    // respawn, and the respawn's result is kept so that the restoration can try again if it
    // failed.
    if (state_->ownerSaved && state_->ownerParked && owner.has_value() && players != nullptr) {
        std::string error;
        if (players->ChangeTeam(players::IdentityOf(*owner), state_->savedTeam, error)) {
            state_->ownerRespawned = players->Respawn(*owner, error);
            SyncDemonstrationBotQuota();
        } else if (!error.empty()) {
            ctx_.messages.SendChatMessage(owner->slot, error);
        }
    }
    if (!state_.has_value()) {
        return;
    }
    // 11.
    state_->stopProcessed = true;
    RestoreDemonstrationOwner(quiet);
}

// Runs in one or more passes. A return while the owner is settling or not yet back keeps state_,
// so a later pass can go on; once he is restored, given up or gone, the bot is released, the quota
// synced and the state dropped. An owner who was never saved skips straight to that clean-up.
void ProDemonstration::RestoreDemonstrationOwner(bool quiet) {
    if (!state_.has_value() || !state_->stopProcessed) {
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    const std::optional<players::PlayerRef> owner = ResolveOwner();
    bool success = true;
    if (state_->ownerSaved && owner.has_value() && players != nullptr) {
        const players::PlayerIdentity identity = players::IdentityOf(*owner);
        std::string error;
        std::uint8_t team = 0;
        const bool on_team = players->GetControllerTeam(identity, team, error) &&
                             team == static_cast<std::uint8_t>(state_->savedTeam);
        bool alive = false;
        // The two handles start unequal, so values that were never read cannot pass for an owner
        // in his own pawn. While he spectates, his current pawn differs from his player pawn.
        std::int32_t pawn = -1;
        std::int32_t player_pawn = -2;
        const bool back = on_team && players->IsAlive(*owner, alive, error) && alive &&
                          players->GetPawnHandle(*owner, pawn, error) &&
                          players->GetPlayerPawnHandle(*owner, player_pawn, error) &&
                          pawn == player_pawn;
        if (back) {
            // 1. Back in his own pawn: a parked owner gets a tick to settle first.
            if (state_->ownerParked && !quiet && ++state_->attempts < 2) {
                return;
            }
            std::string last_error;
            // Every step runs even when one before it failed, so the owner gets back as much as
            // possible. One failure makes the whole restoration unsuccessful, and the last
            // sentence that was not empty is the one logged.
            const auto step = [&](bool ok) {
                if (!ok) {
                    success = false;
                    if (!error.empty()) {
                        last_error = error;
                    }
                }
                error.clear();
            };
            // The module's loadout goes on first, so the saved health, armor and money are written
            // over whatever it sets and the saved weapon is selected last.
            if (state_->ownerParked && ctx_.status.active) {
                ctx_.entryLoadout.Clear();
                step(host_.ApplyModuleEntryLoadout(*owner, error));
            }
            const DemonstrationState& saved = *state_;
            step(players->SetVitals(identity, saved.savedHealth, saved.savedArmor,
                                    saved.savedHelmet, error));
            // A negative amount is raised to 0 before the cast; -1 would otherwise become
            // 4294967295.
            step(players->SetMoney(
                identity, static_cast<std::uint32_t>(std::max(saved.savedMoney, 0)), error));
            step(players->SetCollisionGroup(identity, saved.savedCollisionGroup, error));
            step(players->SetCrouchState(identity, saved.savedCrouch != 0, error));
            step(players->TeleportPosition(identity, saved.savedPosition, error));
            step(players->SetViewAngles(*owner, saved.savedViewAngles, error));
            step(players->SetBaseVelocity(identity, saved.savedBaseVelocity, error));
            step(players->SetVelocity(identity, saved.savedVelocity, error));
            step(players->SetMoveType(identity, saved.savedMoveType, error));
            if (!saved.savedWeapon.empty()) {
                step(players->SelectWeaponByName(identity, saved.savedWeapon, error));
            }
            ctx_.status.trainingPlayerReady = success;
            std::string ignored;
            // A failed binding is left out of the result: it neither marks the player unready nor
            // sends the restoration message.
            static_cast<void>(host_.BindInputToMovementServices(*owner, ignored));
            if (!success) {
                LogReplayEvent("player-restore-failed", last_error);
                if (!quiet) {
                    ctx_.messages.SendChatMessage(owner->slot, demonstration_text::kRestoreFailed);
                }
            }
        } else if (!quiet && os::SteadyNowNs() < state_->deadline) {
            // 2. Not back yet: respawned once on his team, then waited for.
            if (on_team && !state_->ownerRespawned) {
                // The flag is set only by a respawn that succeeded, so a refused one is tried
                // again on the next pass until the deadline.
                state_->ownerRespawned = players->Respawn(*owner, error);
            }
            return;
        } else {
            success = false;
            LogReplayEvent("player-restore-failed", error);
            if (!quiet) {
                ctx_.messages.SendChatMessage(owner->slot, demonstration_text::kRestoreFailed);
            }
        }
    }
    if (!state_.has_value()) {
        return;
    }
    // 3.
    ReleaseDemonstrationBot();
    // 4.
    SyncDemonstrationBotQuota();
    // Dropped only after the quota sync, which reads the released bot from it.
    state_.reset();
    botName_.clear();
    CancelWatchTask();
    // 5.
    if (ctx_.status.active && !quiet) {
        // Storing true makes the next command decide: if the key is up, LatchLiveKeyEdges sees a
        // release and latches it, which lets the hold end; if it is still down, no new press is
        // reported.
        ctx_.inputEdges.reloadHeld.store(success && owner.has_value() &&
                                         host_.IsProjectileFollowHoldArmed());
        host_.RefreshNavigationHud();
    }
}

// Needs a live state_. The bot is taken out of the state before the kick, so it is released once,
// and it ends either as releasedBot or in the list of bots still to be kicked.
void ProDemonstration::ReleaseDemonstrationBot() {
    if (!state_->bot.has_value()) {
        return;
    }
    const players::PlayerRef bot = *state_->bot;
    state_->bot.reset();
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    // A bot that no longer resolves has already left and counts as released without a kick.
    if (players == nullptr || !players->ResolvePlayerObject(identity, error).has_value()) {
        state_->releasedBot = bot;
        return;
    }
    error.clear();
    if (bots_.KickBot(identity, error).ok) {
        // Remembered because the player list may still contain the bot right after the kick, and
        // the quota must not count it.
        state_->releasedBot = bot;
        return;
    }
    // Kept for the next quota sync and stop: the server is not left with a bot nobody counts.
    if (std::none_of(unkickedBots_.begin(), unkickedBots_.end(),
                     [&](const players::PlayerIdentity& kept) {
                         return kept.slot == identity.slot && kept.sessionId == identity.sessionId;
                     })) {
        unkickedBots_.push_back(identity);
    }
    LogReplayEvent("bot-release-failed", error);
}

// Removes an entry when its bot is gone or the kick now succeeds; the others stay for the next
// call. Slot and session together name the bot, so a later player in the same slot is not kicked
// in its place.
void ProDemonstration::RetryUnkickedBots() noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (unkickedBots_.empty() || players == nullptr) {
        return;
    }
    std::erase_if(unkickedBots_, [&](const players::PlayerIdentity& bot) {
        std::string error;
        if (!players->ResolvePlayerObject(bot, error).has_value()) {
            return true;
        }
        error.clear();
        return bots_.KickBot(bot, error).ok;
    });
}

// Sets the quota to the number of bots that are not the demonstration's leftovers. With 5 bots
// listed, one just released and one still to be kicked, the quota becomes 3. If the list cannot be
// read the quota stays as it is.
void ProDemonstration::SyncDemonstrationBotQuota() {
    RetryUnkickedBots();
    players::PlayerService* players = ctx_.bindings.players;
    if (!state_.has_value() || players == nullptr) {
        return;
    }
    std::vector<players::PlayerRef> bots;
    std::string error;
    if (!players->ListBots(bots, error)) {
        return;
    }
    std::size_t count = 0;
    for (const players::PlayerRef& bot : bots) {
        const bool released = state_->releasedBot.has_value() && *state_->releasedBot == bot;
        const bool unkicked = std::any_of(
            unkickedBots_.begin(), unkickedBots_.end(), [&](const players::PlayerIdentity& kept) {
                return kept.slot == bot.slot && kept.sessionId == bot.sessionId;
            });
        if (!released && !unkicked) {
            ++count;
        }
    }
    host_.ApplyManualBotQuota(count);
}

void ProDemonstration::CancelWatchTask() noexcept {
    if (watchTask_ != 0) {
        ctx_.scope.TickTasks().Cancel(watchTask_);
        watchTask_ = 0;
    }
}

}  // namespace vorelix::nades
