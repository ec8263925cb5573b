// PreAimModule: the training player: who he is (binding, the test of a player, readiness and
// unbinding), and the module's surface towards him: his chat text, his menu input binding, the
// surface failures and the player warning line.

#include <string>
#include <vector>

#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::preaim {
namespace {

// Chooses the human who trains and keeps the module's chat, menu input and warnings tied to him.
// BindTrainingPlayer keeps the current player while he is still valid, or unbinds him and takes
// the first suitable human from the player list. Slot and session id together identify him, since
// a slot can pass to someone else. BindPlayerSurface then binds his menu input once per session,
// and UnbindTrainingPlayer undoes the binding and may schedule a practice restart.
constexpr std::string_view kNoPlayerServiceText =
    "Prefire training player lookup has no PlayerService.";
constexpr std::string_view kSurfaceFailedText = "Prefire surface failed.";
constexpr std::string_view kSurfaceSessionText =
    "Prefire player surface has an invalid session or player slot.";
constexpr std::string_view kMenuInputFailedText = "Prefire menu input binding failed.";

// Events written with an empty error text: the failures alone.
bool IsPlayerWarningEvent(std::string_view event) noexcept {
    // This list is shorter than the one for bot events: "timeout" and "stale" do not make a player
    // event print without an error text.
    return event.find("failed") != std::string_view::npos ||
           event.find("degraded") != std::string_view::npos ||
           event.find("unavailable") != std::string_view::npos;
}

}  // namespace

// ---- Binding ------------------------------------------------------------------------------------

bool PreAimModule::BindTrainingPlayer(players::PlayerIdentity& player,
                                      std::string& error) noexcept {
    // 1.
    error.clear();
    players::PlayerService* service = bindings_.players;
    if (service == nullptr) {
        runtime::AssignErrorView(error, kNoPlayerServiceText);
        return false;
    }
    // 2. The bound player stays while his session is the slot's current, valid, human one.
    if (trainingPlayer_.has_value()) {
        const players::PlayerIdentity bound = trainingPlayer_->identity;
        // The texts of these tests are thrown away, since a failed test only means that the bound
        // player is not kept, not that the lookup failed.
        std::string ignored;
        void* pawn = nullptr;
        bool valid = false;
        // The session is read only on the game thread. Elsewhere it stays null, so the test below
        // fails and the bound player is let go.
        const players::PlayerSession* session =
            OnGameThread() ? service->GetSession(bound.slot) : nullptr;
        const players::PlayerRef ref{bound.slot, bound.sessionId};
        if (service->ResolvePlayerObject(bound, ignored).has_value() &&
            service->CheckPlayerValidity(bound, pawn, valid, ignored) && valid &&
            players::IsPlayerSlot(bound.slot) && session != nullptr && session->registered &&
            session->sessionId == bound.sessionId && session->slot == bound.slot &&
            !service->IsBot(ref)) {
            // The name is read again on each successful check, so a player who renames himself is
            // shown correctly without being bound anew.
            RefreshPlayerName(ref);
            player = bound;
            return true;
        }
        // 3.
        UnbindTrainingPlayer();
        error.clear();
    }
    // 4.
    std::vector<players::PlayerRef> listed;
    // The method is noexcept, so running out of memory while the list grows must be caught here or
    // the process would end.
    try {
        if (!service->ListPlayers(listed, error)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, "Prefire training player lookup failed.");
        return false;
    }
    // 5.
    for (const players::PlayerRef& candidate : listed) {
        // The first human in list order who also passes the validity check wins; bots and players
        // not yet valid are passed over.
        if (!service->IsHuman(candidate)) {
            continue;
        }
        std::string ignored;
        void* pawn = nullptr;
        bool valid = false;
        if (!service->CheckPlayerValidity(players::IdentityOf(candidate), pawn, valid, ignored) ||
            !valid) {
            continue;
        }
        // 6.
        TakeTrainingPlayer(candidate);
        // A setup failure or wait reason noted earlier does not belong to the player just taken,
        // so both are wiped.
        state_.playerSetupFailed = false;
        entry_.entryWaitReason.clear();
        player = players::IdentityOf(candidate);
        TracePlayerEvent("player-bound", {});
        return true;
    }
    // False with an empty error means that nobody suitable is present, which callers can tell
    // apart from a failed lookup, where a text is set.
    error.clear();
    return false;
}

// Replaces any earlier binding outright without closing its menu or clearing its surface mark, so
// a bound player has to go through UnbindTrainingPlayer first, as BindTrainingPlayer does. The new
// player starts as bound but not ready.
void PreAimModule::TakeTrainingPlayer(const players::PlayerRef& player) noexcept {
    trainingPlayer_.emplace();
    trainingPlayer_->identity = players::IdentityOf(player);
    state_.playerBound = true;
    state_.playerReady = false;
    state_.hudTarget = players::IdentityOf(player);
    RefreshPlayerName(player);
}

void PreAimModule::RefreshPlayerName(const players::PlayerRef& player) noexcept {
    std::string name;
    std::string ignored;
    if (bindings_.players == nullptr || !bindings_.players->GetPlayerName(player, name, ignored)) {
        // A failed lookup may leave something in the buffer; clearing it gives an empty name
        // rather than a stale or partial one.
        name.clear();
    }
    state_.playerName.swap(name);
}

// Slot and session must both match: if slot 3 was bound with session 12 and now holds session 13,
// the answer is false. Incomplete identities never match, even when their fields are equal.
bool PreAimModule::IsTrainingPlayer(const players::PlayerRef& player) const noexcept {
    if (!trainingPlayer_.has_value() || bindings_.players == nullptr ||
        !bindings_.players->IsHuman(player)) {
        return false;
    }
    const players::PlayerIdentity& bound = trainingPlayer_->identity;
    return bound.IsComplete() && player.IsComplete() && bound.slot == player.slot &&
           bound.sessionId == player.sessionId;
}

// Only readiness is reset; the player stays bound. A pawn handle of -1 and a session id of 0 stand
// for no ready player, and the publisher is told after the fields have changed.
void PreAimModule::ResetPlayerReadiness() noexcept {
    entry_.readyPawnHandle = -1;
    entry_.readySessionId = 0;
    state_.playerReady = false;
    state_.playerSetupFailed = false;
    state_.entryStatusText.clear();
    NotifyPublisherActivity();
}

void PreAimModule::UnbindTrainingPlayer() noexcept {
    // 1.
    if (trainingPlayer_.has_value() && players::IsPlayerSlot(trainingPlayer_->identity.slot)) {
        // The slot is copied out while the binding still exists, since trainingPlayer_ is reset a
        // few lines below.
        const std::int32_t slot = trainingPlayer_->identity.slot;
        CloseSlotMenu(slot);
        // Setting the mark to 0 lets BindPlayerSurface bind this slot again within the same
        // session, for instance if the player is chosen once more.
        surfaceBoundSession_[static_cast<std::size_t>(slot)] = 0;
    }
    // 2, 3.
    loadout_.weaponHandles.fill(-1);
    trainingPlayer_.reset();
    // 4, 5.
    ResetPlayerReadiness();
    // Together with the HUD target and the name, this leaves no trace of the old player;
    // ShowHudText then drops its texts until someone is bound.
    state_.playerBound = false;
    state_.hudTarget = players::PlayerIdentity{};
    state_.playerName.clear();
    entry_.entryWaitReason.clear();
    // A player who died and left would keep the death restart pending for ever, and with it
    // the rewards, respawns and layouts of the next player: the practice restarts now, with the
    // bots it has. While the session ends there is nothing to restart.
    if (!playerDeathRestartPending_) {
        return;
    }
    // The flag is lowered before anything is scheduled, so a second unbind does not queue a second
    // restart.
    playerDeathRestartPending_ = false;
    if (!state_.sessionActive) {
        return;
    }
    // Session and generation are remembered so that the task can recognise a changed situation
    // when it runs.
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = cycleGeneration_;
    try {
        // On the next tick: the caller may be choosing the next player right now.
        scope_.TickTasks().ScheduleNextTick([this, session, generation]() {
            // If the session has ended, another has begun or PlanBotCycle has made a new plan in
            // the meantime, the restart is dropped; it would otherwise throw away the newer plan.
            if (!state_.sessionActive || state_.sessionId != session ||
                cycleGeneration_ != generation) {
                return;
            }
            std::string error;
            if (!RestartPractice({}, error, true, false)) {
                runtime::AssignErrorView(state_.lastError, error);
            }
        });
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(state_.lastError, "Prefire practice restart failed.");
    }
}

// The callback may throw anything, and an exception leaving a noexcept method would end the
// process, hence the catch of every type.
void PreAimModule::NotifyPublisherActivity() noexcept {
    if (bindings_.publisher == nullptr) {
        return;
    }
    try {
        bindings_.publisher->NotifyActivity();
    } catch (...) {
        // The host's activity callback failing is its own affair.
    }
}

// ---- Surface ------------------------------------------------------------------------------------

void PreAimModule::ShowHudText(std::string_view text) noexcept {
    // The target is the one TakeTrainingPlayer stored. The slot test also protects the cast below,
    // where a negative slot would become a very large number.
    const players::PlayerIdentity& target = state_.hudTarget;
    if (bindings_.hud == nullptr || !players::IsPlayerSlot(target.slot) || target.sessionId == 0 ||
        text.empty()) {
        return;
    }
    std::string ignored;
    // The result is dropped on purpose, because a lost chat line must not disturb the practice.
    static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(target.slot),
                                           ui::HudService::kChatChannel, text, ignored));
}

void PreAimModule::ReportSurfaceFailure(std::string_view error) noexcept {
    // 1, 2.
    ++entry_.surfaceFailures;
    players::PlayerIdentity player =
        trainingPlayer_.has_value() ? trainingPlayer_->identity : players::PlayerIdentity{};
    // 3.
    TraceMarker("surface-failure", player, kNoTarget, error.empty() ? kSurfaceFailedText : error);
    // 4.
    if (!error.empty()) {
        runtime::AssignErrorView(state_.lastError, error);
    }
}

// Binds the training player's menu input at most once per session and slot. A player who is dead
// or not ready for it keeps no mark, so a later call tries again.
void PreAimModule::BindPlayerSurface() noexcept {
    // 1.
    players::PlayerService* service = bindings_.players;
    if (!state_.sessionActive || service == nullptr) {
        return;
    }
    // 2.
    std::vector<players::PlayerRef> listed;
    std::string error;
    try {
        if (!service->ListPlayers(listed, error)) {
            ReportSurfaceFailure(error);
            return;
        }
    } catch (const std::bad_alloc&) {
        ReportSurfaceFailure(kSurfaceSessionText);
        return;
    }
    // 3.
    for (const players::PlayerRef& player : listed) {
        // The tests run from left to right, and the slot is checked before it indexes
        // surfaceBoundSession_. Turning that order round could read outside the array.
        bool alive = false;
        if (service->IsBot(player) || !service->IsAlive(player, alive, error) || !alive ||
            !IsTrainingPlayer(player) || !players::IsPlayerSlot(player.slot) ||
            surfaceBoundSession_[static_cast<std::size_t>(player.slot)] == state_.sessionId) {
            continue;
        }
        // 4.
        ui::MenuInputRouter* router = bindings_.menuInput;
        // The failure is reported without setting the mark, so each later call reports it again
        // while the router is missing.
        if (router == nullptr) {
            ReportSurfaceFailure(kSurfaceSessionText);
            continue;
        }
        // 5. The router binds for its own generation: the module's map must be that one.
        void* services = nullptr;
        // IsAlive writes to the same error, so it is emptied first; the report below then speaks
        // of the movement services alone.
        error.clear();
        const bool found = service->GetMovementServices(player, services, error);
        // A map generation of 0 is refused, and so is a mismatch: with the module at 3 and the
        // router at 4, the services would be bound for a different map than the module's.
        if (!found || services == nullptr || state_.mapGeneration == 0 ||
            state_.mapGeneration != router->Generation()) {
            ReportSurfaceFailure(error.empty() ? kMenuInputFailedText : std::string_view(error));
            continue;
        }
        // 6, 7.
        static_cast<void>(router->BindSlot(player.slot, services));
        // The mark holds the session id instead of a flag, so a new session with another id makes
        // the slot due again without a reset.
        surfaceBoundSession_[static_cast<std::size_t>(player.slot)] = state_.sessionId;
        ++entry_.surfaceBinds;
    }
}

// ---- Player warning line ------------------------------------------------------------------------

void PreAimModule::TracePlayerEvent(std::string_view event, std::string_view error) noexcept {
    // 1.
    if (error.empty() && !IsPlayerWarningEvent(event)) {
        // Routine events such as "player-bound" with an empty error end here, before the identity
        // is refreshed or any text is built.
        return;
    }
    // 2.
    players::PlayerIdentity player =
        trainingPlayer_.has_value() ? trainingPlayer_->identity : players::PlayerIdentity{};
    // The refresh works on a local copy, so tracing never alters the bound identity that
    // IsTrainingPlayer compares against.
    RefreshIdentity(player);
    // 3.
    try {
        // The texts are made console-safe before they reach the format call. This allocates, and a
        // failure costs only the warning line, not the caller's work.
        const std::string safe_event = runtime::ConsoleSafeText(event);
        const std::string safe_error = runtime::ConsoleSafeText(error);
        runtime::Log::Printf(
            "[VORELIX] Prefire player warning event=%s slot=%d userId=%d session=%llu error=%s\n",
            safe_event.c_str(), player.slot, player.userId,
            static_cast<unsigned long long>(player.sessionId), safe_error.c_str());
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace vorelix::preaim
