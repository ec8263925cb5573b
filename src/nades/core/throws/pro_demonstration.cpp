/*
 * Shows a player a recorded professional throw: a bot plays the recording while the player watches
 * as a spectator. BeginProReplay checks the request, creates state_, starts a watch that runs each
 * tick and asks for the recording; the recording, then the bot, then the playback's generation are
 * handed in as they become ready. The watch moves the demonstration through its phases, each with
 * its own deadline, and parks the owner once the bot is playing. The owner's state must be
 * captured before a bot is prepared. StopDemonstration may drop state_, so code that goes on after
 * a call that can stop the demonstration has to test it again.
 */
#include "nades/core/throws/pro_demonstration.h"

#include <cstdint>
#include <span>
#include <utility>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/demonstration_texts.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_playback.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/tools/demonstration_names.h"
#include "nades/tools/replay_requests.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/bot_replay_playback_service.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

// Fields of the player Schema table the owner's capture reads.
namespace capture_field {
using players::player_field::kHealth;
constexpr std::uint8_t kMoveType = 9;         // CBaseEntity::m_MoveType, 1
constexpr std::uint8_t kArmor = 11;           // CCSPlayerPawn::m_ArmorValue, 4
constexpr std::uint8_t kItemServices = 15;    // CBasePlayerPawn::m_pItemServices, 8
constexpr std::uint8_t kHasHelmet = 16;       // CCSPlayer_ItemServices::m_bHasHelmet, 1
constexpr std::uint8_t kMoneyServices = 17;   // CCSPlayerController::m_pInGameMoneyServices, 8
constexpr std::uint8_t kAccount = 18;         // ..._InGameMoneyServices::m_iAccount, 4
constexpr std::uint8_t kCollision = 37;       // CBaseModelEntity::m_Collision
constexpr std::uint8_t kCollisionGroup = 38;  // CCollisionProperty::m_CollisionGroup, 1
}  // namespace capture_field

constexpr std::string_view kMoveTypeUnavailable = "Player move type is unavailable.";
constexpr std::string_view kCollisionGroupUnavailable = "Player collision group is unavailable.";
constexpr std::string_view kItemServicesUnreadable = "Player ItemServices is unreadable.";
constexpr std::string_view kMoneyServicesUnreadable = "Player MoneyServices is unreadable.";
constexpr std::string_view kVitalsUnreadable = "Practice player vitals are unreadable.";

// Reads the field of `entity` when the table has it exactly `sizeof(T)` wide; a null entity is
// unreadable.
template <class T>
bool ReadField(const players::PlayerService& players, std::uint8_t field_id, const void* entity,
               T& out) noexcept {
    // The type of `out` sets the width asked for: a std::uint8_t reads one byte, a void* reads the
    // eight bytes of a services pointer. Changing a variable's type here makes the read fail if
    // the table's width differs.
    return entity != nullptr &&
           players.ReadSchemaField(
               field_id, entity,
               std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(T)));
}

}  // namespace

// Reads all that is needed to put the owner back later. Values are written as they are read, so a
// false return can leave `state` and `vitals` half filled; the caller sets ownerSaved only after
// true.
bool ReadDemonstrationOwnerState(players::PlayerService& players, const players::PlayerRef& player,
                                 DemonstrationState& state, DemonstrationOwnerVitals& vitals,
                                 std::string& error) {
    using namespace capture_field;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    const auto fail = [&error](std::string_view text) {
        error.assign(text);
        return false;
    };
    bool alive = false;
    // A dead player is refused without a text of this function's own, so the caller has to cope
    // with an empty `error`.
    if (!players.IsAlive(player, alive, error) || !alive) {
        return false;
    }
    bool crouched = false;
    if (!players.GetPosition(player, state.savedPosition, error) ||
        !players.GetViewAngles(player, state.savedViewAngles, error) ||
        !players.GetVelocity(player, state.savedVelocity, error) ||
        !players.GetBaseVelocity(player, state.savedBaseVelocity, error) ||
        !players.GetCrouchState(player, crouched, error)) {
        return false;
    }
    state.savedCrouch = crouched ? 1 : 0;

    players::PlayerEntities pawn;
    std::string ignored;
    // Move type and collision come from the entity of the kPawn mode, while health and armor
    // further down come from the player pawn. The two are resolved separately and should not be
    // swapped.
    if (!players.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPawn, pawn, ignored) ||
        !ReadField(players, kMoveType, pawn.pawn, state.savedMoveType)) {
        return fail(kMoveTypeUnavailable);
    }
    if (!players.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPawn, pawn, ignored) ||
        pawn.pawn == nullptr) {
        return fail(kCollisionGroupUnavailable);
    }
    void* collision = nullptr;
    // The collision data lies inside the pawn, so its address is computed. The item and money
    // services below are pointers stored in a field and have to be read and tested for null.
    if (!players.ResolveSchemaFieldAddress(kCollision, pawn.pawn, "Pawn collision", collision,
                                           error)) {
        return false;
    }
    if (!ReadField(players, kCollisionGroup, collision, state.savedCollisionGroup)) {
        return fail(kCollisionGroupUnavailable);
    }

    std::uint8_t team = 0;
    // Only a playing team can be returned to, so a spectator is refused here. WatchBotReady later
    // compares the owner's team with the one saved.
    if (!players.GetControllerTeam(identity, team, error) || !players::IsPlayingTeam(team)) {
        return false;
    }
    state.savedTeam = static_cast<players::PlayerTeam>(team);

    players::PlayerEntities entities;
    void* item_services = nullptr;
    if (!players.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPlayerPawn, entities,
                                       ignored) ||
        !ReadField(players, kItemServices, entities.playerPawn, item_services) ||
        item_services == nullptr) {
        return fail(kItemServicesUnreadable);
    }
    void* money_services = nullptr;
    // The controller comes from the same resolve as the player pawn above, so that call must come
    // first.
    if (!ReadField(players, kMoneyServices, entities.controller, money_services) ||
        money_services == nullptr) {
        return fail(kMoneyServicesUnreadable);
    }
    std::uint8_t helmet = 0;
    if (!ReadField(players, kHealth, entities.playerPawn, vitals.health) ||
        !ReadField(players, kArmor, entities.playerPawn, vitals.armor) ||
        !ReadField(players, kHasHelmet, item_services, helmet) ||
        !ReadField(players, kAccount, money_services, vitals.money)) {
        return fail(kVitalsUnreadable);
    }
    vitals.helmet = helmet != 0;

    // The weapon name is part of the capture: if it cannot be read the whole capture fails,
    // although the other values have been filled in by then.
    return players.GetActiveWeaponName(player, state.savedWeapon, error);
}

ProDemonstration::ProDemonstration(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   ReplayPlayback& playback, ReplayExchange& exchange,
                                   ReplayBotAcquisition& acquisition, ReplayInputHud& input_hud,
                                   ReplayRecorder& recorder,
                                   training::TrainingBotProvisioningService& bots) noexcept
    : ctx_(ctx),
      host_(host),
      playback_(playback),
      exchange_(exchange),
      acquisition_(acquisition),
      inputHud_(input_hud),
      recorder_(recorder),
      bots_(bots) {}

// ---- Start ----------------------------------------------------------------------------------

void ProDemonstration::BeginProReplay(const players::PlayerRef& player, int press_count) {
    // Zero presses is no request at all, so it returns before the request counter and the last
    // mode change.
    if (press_count == 0) {
        return;
    }
    // Counted before the checks below, so refused requests and those made during a running
    // demonstration are included.
    ++startRequests_;
    lastStartMode_ = press_count;
    if (state_.has_value()) {
        return;
    }
    const std::string_view locale = Locale();
    const auto refuse = [&](const NadesReplyText& text) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, text);
    };
    if (!ctx_.status.active || !ctx_.status.dataLoaded) {
        refuse(demonstration_text::kDataNotReady);
        return;
    }
    if (ctx_.bindings.menus != nullptr && ctx_.bindings.menus->IsOpen(player.slot)) {
        refuse(demonstration_text::kMenuOpen);
        return;
    }
    const std::string lineup_id(host_.GetSelectedLineupId(player));
    if (lineup_id.empty()) {
        refuse(demonstration_text::kSelectFirst);
        return;
    }
    // Standing off the lineup gets no chat line; only the press sequence is reset, so the next
    // request has to be pressed from the start.
    if (!host_.IsPlayerOnSelectedLineup(player)) {
        host_.ResetCtrlPressSequence();
        return;
    }
    // Playback, loading, bot acquisition and recording are shared with ordinary replays, so a
    // demonstration starts only when all four are idle.
    if (playback_.Service().IsActive() || exchange_.PendingLoad().has_value() ||
        acquisition_.IsPending() || recorder_.IsRecording()) {
        refuse(demonstration_text::kBusy);
        return;
    }
    std::size_t cluster = 0;
    std::size_t index = 0;
    // The indexes come from the host and are checked against the current clusters before use, so a
    // stale lookup ends in a refusal rather than an out-of-range access.
    if (!host_.FindLineupById(lineup_id, cluster, index) || cluster >= ctx_.clusters.size() ||
        index >= ctx_.clusters[cluster].items.size()) {
        refuse(demonstration_text::kUnavailable);
        return;
    }
    const NadesItem& item = ctx_.clusters[cluster].items[index];
    // The name goes to the desktop as a file name: only one the recordings accept.
    if (item.replayName.empty() || !IsAcceptedReplayName(item.replayName)) {
        refuse(demonstration_text::kUnavailable);
        return;
    }
    // These are copies because `item` refers into ctx_.clusters, and the host calls below should
    // not be able to change what the demonstration was started with.
    const std::string item_id = item.id;
    const std::string replay_name = item.replayName;
    const bool cloud = item.replayIsCloud;
    const std::string weapon = NormalizeGrenadeWeaponName(item.type);

    // Live capture, the debug marker and a running projectile follow are cleared before state_
    // exists, so nothing from the player's own last throw runs on into the demonstration.
    host_.ResetLiveThrowCapture();
    host_.ClearActiveInteraction(false);
    host_.ResetProjectileFollowHold();
    host_.StopProjectileFollow("pro-replay-start");

    state_.emplace();
    // The token identifies this one demonstration. Delayed tasks carry it and compare it, so work
    // scheduled for token 3 does nothing once token 4 is running.
    state_->token = ++counter_;
    state_->owner = player;
    state_->lineupId = item_id;
    state_->grenadeWeapon = weapon;
    // Two presses choose the chase view; every other nonzero count gives the view through the
    // bot's eyes.
    state_->observerMode =
        press_count == 2 ? players::ObserverMode::kChase : players::ObserverMode::kInEye;
    botName_.clear();
    // The phase and its deadline are set before the watch and the load start, because the watch
    // tests the deadline and TakeDemonstrationRecording accepts a recording only while waiting.
    EnterPhase(DemonstrationPhase::kWaiting, kWaitingNs);

    const std::uint64_t token = state_->token;
    try {
        watchTask_ = ctx_.scope.TickTasks().ScheduleEveryTicks(1, [this, token] {
            if (!state_.has_value() || state_->token != token) {
                return;
            }
            try {
                RunProReplay();
            } catch (...) {
                // A watch that cannot go on ends the demonstration rather than leaving the
                // owner parked without one.
                StopDemonstration("watch-failed");
            }
        });
    } catch (...) {
        // An exception and a returned task id of 0 are treated alike: without a watch no deadline
        // would be enforced, so the demonstration ends below.
        watchTask_ = 0;
    }
    if (watchTask_ == 0) {
        StopDemonstration("watch-schedule-failed");
        return;
    }
    // The load is asked for last, when state and watch are in place. If it ends with nothing under
    // way, the watch finds the phase still waiting and stops the demonstration.
    exchange_.LoadReplayRecording(player, replay_name, cloud, true);
}

void ProDemonstration::TakeDemonstrationRecording(const players::PlayerIdentity& owner,
                                                  training::BotReplayRecording&& recording,
                                                  std::string_view source) {
    // A recording that arrives late or for someone else is dropped silently. Slot and session id
    // must both match, since a slot can be taken over by another player.
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kWaiting ||
        state_->owner.slot != owner.slot || state_->owner.sessionId != owner.sessionId) {
        return;
    }
    const std::optional<players::PlayerRef> player = ResolveOwner();
    if (!player.has_value()) {
        StopDemonstration("observer-context-changed");
        return;
    }
    // A player who left the lineup while the recording loaded ends the demonstration now.
    if (host_.GetSelectedLineupId(*player) != state_->lineupId ||
        !host_.IsPlayerOnSelectedLineup(*player)) {
        StopDemonstration("viewer-left-selected-lineup");
        return;
    }
    state_->recording = std::move(recording);
    // The start may end the demonstration, and its record with it: it plays a copy.
    const training::BotReplayRecording played = *state_->recording;
    playback_.StartReplayPlayback(*player, played, source);
}

// ---- Bot ready ------------------------------------------------------------------------------

bool ProDemonstration::OfferDemonstrationBot(const std::optional<players::PlayerRef>& owner,
                                             const players::PlayerIdentity& bot,
                                             const training::BotReplayRecording& recording,
                                             players::PlayerTeam team,
                                             std::vector<players::PlayerRef>& existing_bots) {
    // False leaves the bot to the caller: no demonstration is waiting for one, or the replay
    // belongs to another player. `existing_bots` is moved from only after this test.
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kWaiting ||
        !owner.has_value() || !(*owner == state_->owner)) {
        return false;
    }
    state_->recording = recording;
    state_->team = team;
    state_->botsBeforeAdd = std::move(existing_bots);
    state_->bot = players::PlayerRef{bot.slot, bot.sessionId};
    PrepareDemonstrationBot(*state_->bot);
    // True means that the demonstration has taken the bot, even if the preparation failed and has
    // already ended it. The caller must not treat true as proof that it is still running.
    return true;
}

// Takes the bot's pawn handle, gives the bot its name, notes an old projectile and only then
// starts the viewer's preparation. Each failure stops the demonstration, so state_ must not be
// used after a false return.
bool ProDemonstration::PrepareDemonstrationBot(const players::PlayerRef& bot) {
    players::PlayerService* players = ctx_.bindings.players;
    // CaptureDemonstrationOwner must have succeeded by now. Going on without it would move the
    // player out of the world with nothing saved to bring him back.
    if (!state_->ownerSaved || players == nullptr) {
        StopDemonstration("observer-state-unavailable");
        return false;
    }
    std::string error;
    std::int32_t pawn = -1;
    if (!players->GetPlayerPawnHandle(bot, pawn, error)) {
        TellOwner(error);
        StopDemonstration("observer-state-unavailable");
        return false;
    }
    // The handle pins the bot's present pawn. The watch compares it each tick, so a bot that gets
    // a new pawn ends the demonstration.
    state_->botPawnHandle = pawn;

    const std::string& recorded = state_->recording->playerName;
    // An empty recorded name ends the demonstration, while a name that merely cleans away to
    // nothing is let through below.
    if (recorded.empty()) {
        TellOwner(demonstration_text::kNoProfessionalName);
        StopDemonstration("bot-name-failed");
        return false;
    }
    // Everyone sees the bot's name: it takes the recorded name cleaned, and keeps the replay
    // bot's name when nothing of it is left.
    const std::optional<std::string> clean = CleanDemonstrationBotName(recorded);
    if (clean.has_value()) {
        if (!players->SetPlayerName(players::IdentityOf(bot), *clean, error)) {
            TellOwner(error.empty() ? demonstration_text::kNoProfessionalName
                                    : std::string_view(error));
            StopDemonstration("bot-name-failed");
            return false;
        }
        botName_ = *clean;
    }

    // The bot may still have a projectile of the same type from an earlier throw. Its handle is
    // remembered so that CaptureProReplayProjectile does not take it for the demonstrated one.
    if (ThrownProjectileRecord stale;
        host_.FindThrownProjectile(players::IdentityOf(bot), state_->grenadeWeapon, stale)) {
        state_->staleProjectileHandle = static_cast<std::int32_t>(stale.handle);
    }
    if (!host_.BindInputToMovementServices(state_->owner, error)) {
        TellOwner(error);
        StopDemonstration("viewer-input-prepare-failed");
        return false;
    }
    // The phase has to change before PrepareReplayViewer, because DemonstrationPlaybackStart and
    // NoteDemonstrationPlayback answer only in kBotReady.
    EnterPhase(DemonstrationPhase::kBotReady, kBotReadyNs);
    // The arguments are copied out because the call can end the demonstration and destroy state_
    // while it still uses them. The return value reports whether the state survived.
    const players::PlayerRef owner = state_->owner;
    const training::BotReplayRecording played = *state_->recording;
    const players::PlayerTeam team = state_->team;
    std::vector<players::PlayerRef> before = state_->botsBeforeAdd;
    playback_.PrepareReplayViewer(owner, players::IdentityOf(bot), played, team, std::move(before),
                                  "pro-bot-preparation");
    return state_.has_value();
}

std::optional<NadesDemonstrationPlaybackStart> ProDemonstration::DemonstrationPlaybackStart(
    const players::PlayerRef& owner) const {
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kBotReady ||
        !(state_->owner == owner)) {
        return std::nullopt;
    }
    // botName_ is empty when nothing of the recorded name could be used, so the receiver has to
    // allow for that.
    return NadesDemonstrationPlaybackStart{botName_, true};
}

// The generation ties the demonstration to one playback. WatchBotReady stops when the active
// session has a different one, and ReleaseSourceGate refuses a generation of 0.
void ProDemonstration::NoteDemonstrationPlayback(std::uint64_t generation) {
    if (state_.has_value() && state_->phase == DemonstrationPhase::kBotReady) {
        state_->playbackGeneration = generation;
    }
}

// ---- Watch ----------------------------------------------------------------------------------

void ProDemonstration::RunProReplay() {
    // Runs once per tick. The tests go from the general to the particular, and each one that stops
    // the demonstration returns at once, because state_ may be gone afterwards.
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || !state_.has_value()) {
        return;
    }
    // Restoring comes before the tests below: the owner still has to be put back when the lineup
    // has changed, the data is unloaded or a deadline has passed.
    if (state_->phase == DemonstrationPhase::kRestoring) {
        RestoreDemonstrationOwner(false);
        return;
    }
    // 1.
    const std::optional<players::PlayerRef> owner = ResolveOwner();
    // The lineup is compared by id, so choosing another one ends the demonstration in whatever
    // phase the watch finds it, apart from restoring.
    if (!owner.has_value() || !ctx_.status.active || !ctx_.status.dataLoaded ||
        host_.GetSelectedLineupId(*owner) != state_->lineupId) {
        StopDemonstration("observer-context-changed");
        return;
    }
    std::string error;
    // 2.
    if (!state_->ownerSaved) {
        // These tests apply only until the owner's state is saved. Later he is moved below the map
        // and made a spectator, where being alive and standing on the lineup can no longer be
        // asked of him.
        bool alive = false;
        if (!players->IsAlive(*owner, alive, error) || !alive) {
            StopDemonstration("observer-context-changed");
            return;
        }
        if (state_->phase == DemonstrationPhase::kWaiting &&
            !host_.IsPlayerOnSelectedLineup(*owner)) {
            StopDemonstration("viewer-left-selected-lineup");
            return;
        }
    }
    // 3.
    if (os::SteadyNowNs() >= state_->deadline) {
        // The deadline is that of the current phase, since EnterPhase sets a new one at each
        // change. The owner is told first, while state_ still names him.
        TellOwner(demonstration_text::kTimedOut);
        StopDemonstration("timeout");
        return;
    }
    // 4.
    if (state_->phase == DemonstrationPhase::kWaiting && !exchange_.PendingLoad().has_value() &&
        !acquisition_.IsPending() && !playback_.Service().IsActive()) {
        // Waiting is justified only while a load, a bot acquisition or a playback is under way.
        // With none of them left, no later event would move the phase on, so it ends here instead
        // of at the deadline.
        StopDemonstration("load-or-bot-failed");
        return;
    }
    // 5.
    if (!state_->bot.has_value()) {
        // Until a bot has been offered there is nothing more to watch; the tests below all depend
        // on it.
        return;
    }
    // 6.
    const players::PlayerRef bot = *state_->bot;
    bool bot_alive = false;
    std::int32_t bot_pawn = -1;
    // The bot must be the same player, alive and in the same pawn as when it was prepared. The
    // observer view is aimed at that pawn's handle, so a respawned bot would leave the owner
    // watching an old one.
    if (!players->ResolvePlayerObject(players::IdentityOf(bot), error).has_value() ||
        !players->IsAlive(bot, bot_alive, error) || !bot_alive ||
        !players->GetPlayerPawnHandle(bot, bot_pawn, error) || bot_pawn != state_->botPawnHandle) {
        StopDemonstration("bot-context-changed");
        return;
    }
    switch (state_->phase) {
        case DemonstrationPhase::kBotReady:
            WatchBotReady(*owner, bot);
            return;
        case DemonstrationPhase::kParked:
            WatchParked(*owner, bot);
            return;
        case DemonstrationPhase::kPlaying:
        case DemonstrationPhase::kAwaitingProjectile:
        case DemonstrationPhase::kFollowing:
            WatchPlaying(*owner);
            return;
        default:
            return;
    }
}

void ProDemonstration::WatchBotReady(const players::PlayerRef& owner,
                                     const players::PlayerRef& bot) {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    // The owner must still be alive and on the team that was saved, because parking him now and
    // restoring him later both rely on that saved state.
    if (!players.IsAlive(owner, alive, error) || !alive ||
        !players.GetControllerTeam(players::IdentityOf(owner), team, error) ||
        team != static_cast<std::uint8_t>(state_->savedTeam)) {
        StopDemonstration("viewer-context-changed");
        return;
    }
    training::BotReplayPlaybackService& service = playback_.Service();
    if (!service.IsActive() || service.Session()->generation != state_->playbackGeneration) {
        StopDemonstration("playback-preparation-failed");
        return;
    }
    // Until the service names this bot as the one playing, the watch just waits for the next tick;
    // the phase deadline limits how long.
    if (service.IsActivePlaybackBot(state_->playbackGeneration, bot)) {
        ParkDemonstrationOwner(owner);
    }
}

void ProDemonstration::WatchParked(const players::PlayerRef& owner, const players::PlayerRef& bot) {
    players::PlayerService& players = *ctx_.bindings.players;
    if (!playback_.Service().IsActivePlaybackBot(state_->playbackGeneration, bot)) {
        StopDemonstration("playback-observer-preparation-failed");
        return;
    }
    std::string error;
    players::ObserverState observer;
    // A failure here is not final: the method returns and tries again next tick, since the
    // observer pawn may not be ready right after the team change. kParkedNs bounds the attempts.
    if (!players.GetObserverState(owner, observer, error) ||
        !players.SetObserverView(owner, state_->observerMode, state_->botPawnHandle, error)) {
        return;
    }
    state_->observerPawnHandle = observer.pawnHandle;
    // The observer pawn's commands are the owner's now: his keys, and no buttons.
    const auto key =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(observer.movementServices));
    playback_.SetNeutralInputKey(key);
    ctx_.trainingPlayer.pawn = key;
    ctx_.trainingPlayer.inputSlot = owner.slot;
    // The view has to be set successfully on two ticks before playback is released. The success
    // that brings attempts to 1 returns here, and the one that brings it to 2 goes on.
    if (++state_->attempts < 2) {
        return;
    }
    if (!state_->recording.has_value()) {
        StopDemonstration("observer-recording-failed");
        return;
    }
    // The time limit follows the recording's length at 64 frames a second: 640 frames give 640 *
    // 1000 / 64 = 10000 ms, to which kPlayingExtraMs is added before the change to nanoseconds.
    // The division drops fractions, so 100 frames give 1562 ms.
    const auto frames = static_cast<std::int64_t>(state_->recording->frames.size());
    EnterPhase(DemonstrationPhase::kPlaying,
               (frames * 1000 / 64 + kPlayingExtraMs) * std::int64_t{1'000'000});
    // kPlaying is entered before the gate opens, because the projectile capture and the completion
    // ignore a bot whose demonstration is still parked.
    if (!ReleaseSourceGate(bot, error)) {
        TellOwner(error);
        StopDemonstration("playback-release-failed");
        return;
    }
    const training::BotReplayRecording announced = *state_->recording;
    playback_.AnnounceReplayStarted(
        owner, announced,
        botName_.empty() ? std::string_view(kReplayBotName) : std::string_view(botName_));
}

void ProDemonstration::WatchPlaying(const players::PlayerRef& owner) {
    if (!state_->ownerSaved || !state_->ownerParked) {
        return;
    }
    players::PlayerService& players = *ctx_.bindings.players;
    std::string error;
    players::ObserverState observer;
    // Another observer pawn means that the owner's spectating was interrupted, for example by a
    // team change, and the input key taken from the old pawn no longer fits.
    if (!players.GetObserverState(owner, observer, error) ||
        observer.pawnHandle != state_->observerPawnHandle) {
        StopDemonstration("observer-context-changed");
        return;
    }
    // While the projectile is being followed the view belongs to the follow. Setting it back to
    // the bot here would pull the camera away each tick.
    if (state_->phase == DemonstrationPhase::kFollowing || host_.IsProjectileFollowRunning()) {
        return;
    }
    // A spectator can switch mode or target with his own keys; the view is set back to the bot
    // only when it differs, not on each tick.
    if (observer.mode != static_cast<std::uint8_t>(state_->observerMode) ||
        observer.targetHandle != state_->botPawnHandle) {
        if (!players.SetObserverView(owner, state_->observerMode, state_->botPawnHandle, error)) {
            StopDemonstration("observer-target-failed");
        }
    }
}

// Lets the bot, held at the start of its recording, begin to play. The gate must belong to this
// playback and bot and must have its pose and neutral command done; otherwise `error` is filled
// and the gate stays as it was.
bool ProDemonstration::ReleaseSourceGate(const players::PlayerRef& bot, std::string& error) {
    training::BotReplayPlaybackService& service = playback_.Service();
    training::BotReplayPreparedBot* gate = service.PreparedBot();
    const std::uint64_t generation = state_->playbackGeneration;
    // The serial, slot and session must all match, so a gate left from an earlier playback cannot
    // be opened for this one.
    if (!service.IsActive() || gate == nullptr || !gate->sourceGateArmed || generation == 0 ||
        static_cast<std::uint64_t>(gate->serial) != generation || gate->bot.slot != bot.slot ||
        gate->bot.sessionId != bot.sessionId) {
        error.assign(demonstration_text::kStaleGate);
        return false;
    }
    if (gate->gateTimedOut || gate->gateInputFailed) {
        error.assign(demonstration_text::kGateNotStaged);
        return false;
    }
    // Releasing twice is harmless: an already open gate counts as success.
    if (gate->gateReleased) {
        return true;
    }
    // Both halves of the preparation are needed, the staged pose and a completed neutral command.
    // A consumed gate cannot be released again.
    if (gate->Matches(generation, bot) && !gate->gateConsumed && gate->poseStaged &&
        gate->neutralCommandCompleted) {
        gate->gateReleased = true;
        return true;
    }
    error.assign(demonstration_text::kGateNotStaged);
    return false;
}

// ---- Parking --------------------------------------------------------------------------------

void ProDemonstration::ParkDemonstrationOwner(const players::PlayerRef& owner) {
    players::PlayerService* players = ctx_.bindings.players;
    if (!state_.has_value() || players == nullptr) {
        return;
    }
    // The phase changes and the player's input is reset before he is moved, so keys he holds at
    // that moment are not carried into the parked state.
    EnterPhase(DemonstrationPhase::kParked, kParkedNs);
    ctx_.status.trainingPlayerReady = false;
    ctx_.trainingPlayer.ResetInput();
    // Works on a copy, so savedPosition remains the place he is returned to; only the height is
    // lowered.
    players::PlayerVector park = state_->savedPosition;
    park[2] -= kParkDepth;
    const players::PlayerIdentity identity = players::IdentityOf(owner);
    constexpr players::PlayerVector kStill{};
    std::string error;
    // The order matters: noclip lets him stand inside solid ground without being stopped by it,
    // the velocities are cleared so that he does not drift, and only then is he moved. The first
    // failure skips the rest.
    if (!players->SetMoveType(identity, demonstration_text::kMoveTypeNoclip, error) ||
        !players->SetBaseVelocity(identity, kStill, error) ||
        !players->SetVelocity(identity, kStill, error) ||
        !players->TeleportPosition(identity, park, error)) {
        TellOwner(error);
        StopDemonstration("owner-parking-failed");
        return;
    }
    // Set before the team change so that Owner() already names him while it runs; it is taken back
    // below if the change fails.
    state_->ownerParked = true;
    if (!players->ChangeTeam(identity, players::PlayerTeam::kSpectator, error)) {
        // The team change may itself have ended the demonstration, so state_ is tested before the
        // flag is written.
        if (state_.has_value()) {
            state_->ownerParked = false;
        }
        TellOwner(error);
        StopDemonstration("spectator-transition-failed");
        return;
    }
    SyncDemonstrationBotQuota();
    ctx_.hintHud.HideHintHud(owner.slot, false);
}

// ---- Completion and the projectile ----------------------------------------------------------

bool ProDemonstration::CompleteDemonstrationPlayback(
    const training::BotReplayPlaybackStopSummary& summary) {
    // Called when a playback ends. True is returned only when the demonstration was stopped for
    // lack of input; the other outcomes return false, including the one that stops it as complete.
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kPlaying) {
        return false;
    }
    const std::size_t frames = summary.session.recording.frames.size();
    // A recording of more than one frame must have applied input at least once, otherwise the bot
    // only stood there. With one frame or none, zero applications prove nothing and are let
    // through.
    if (frames > 1 && summary.statistics.input.inputApplications == 0) {
        std::string item;
        // Making the name printable may throw; the log line is then written with an empty item, so
        // that the stop below still happens.
        try {
            item = runtime::ConsoleSafeText(state_->lineupId);
        } catch (...) {
        }
        runtime::Log::Printf("[VORELIX] pro-replay playback-input-missing item=%s frames=%zu\n",
                             item.c_str(), frames);
        TellOwner(demonstration_text::kInputMissing.key,
                  demonstration_text::kInputMissing.fallback);
        StopDemonstration("usercmd-input-missing");
        return true;
    }
    // With no projectile captured yet, the lookup gets more time. A captured one is watched to its
    // end if the follow is running; without a follow there is nothing left to show.
    if (state_->projectileHandle == -1) {
        EnterPhase(DemonstrationPhase::kAwaitingProjectile, kAwaitingProjectileNs);
    } else if (host_.IsProjectileFollowRunning()) {
        EnterPhase(DemonstrationPhase::kFollowing, kFollowingNs);
    } else {
        StopDemonstration("complete");
    }
    return false;
}

// Looks for the grenade the bot has just thrown and retries on later ticks, since its entity may
// not be there yet. On success the projectile is remembered and, if the hold has elapsed, followed
// for the owner.
void ProDemonstration::CaptureProReplayProjectile(const players::PlayerIdentity& bot,
                                                  std::string_view weapon, std::uint64_t token,
                                                  int attempt) {
    players::PlayerService* players = ctx_.bindings.players;
    // A retry can run after the demonstration, the bot or the phase has changed, so all of them
    // are tested again. The weapon is normalized first, because grenadeWeapon was stored in that
    // form.
    if (!state_.has_value() || state_->token != token || !state_->bot.has_value() ||
        state_->bot->slot != bot.slot || state_->bot->sessionId != bot.sessionId ||
        (state_->phase != DemonstrationPhase::kPlaying &&
         state_->phase != DemonstrationPhase::kAwaitingProjectile) ||
        NormalizeGrenadeWeaponName(weapon) != state_->grenadeWeapon || players == nullptr) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> thrower = players->ResolvePlayerObject(bot, error);
    const std::optional<players::PlayerRef> owner =
        players->LookupPlayerBySlot(state_->owner.slot, error);
    // The lookup by slot finds whoever sits there now; the session id shows whether it is still
    // the owner.
    if (!thrower.has_value() || !owner.has_value() || owner->sessionId != state_->owner.sessionId) {
        StopDemonstration("projectile-player-unavailable");
        return;
    }
    ThrownProjectileRecord record;
    // A record with the stale handle is the earlier grenade, so it counts as not found and the
    // retry below goes on.
    if (host_.FindThrownProjectile(bot, state_->grenadeWeapon, record) &&
        static_cast<std::int32_t>(record.handle) != state_->staleProjectileHandle) {
        if (state_->projectileHandle != -1) {
            return;  // the professional's projectile is taken; a second one is not his throw
        }
        state_->projectileHandle = static_cast<std::int32_t>(record.handle);
        const players::PlayerIdentity viewer = players::IdentityOf(*owner);
        // The bot threw it, but the record is stored under the owner's identity, the same one
        // FollowProjectile is called with.
        record.thrower = viewer;
        host_.SetLastThrownProjectileRecord(record);
        ctx_.status.toolError.clear();
        if (host_.IsProjectileFollowHoldElapsed()) {
            host_.FollowProjectile(viewer, "pro-projectile-captured");
        }
        // The follow may have ended the demonstration, hence the new test of state_. During
        // kPlaying the phase is left alone, and CompleteDemonstrationPlayback decides when the
        // playback ends.
        if (state_.has_value() && state_->phase == DemonstrationPhase::kAwaitingProjectile) {
            if (host_.IsProjectileFollowRunning()) {
                EnterPhase(DemonstrationPhase::kFollowing, kFollowingNs);
            } else {
                StopDemonstration("complete");
            }
        }
        return;
    }
    // One lookup is made per tick. Counting from attempt 0, the last one is number
    // kProjectileLookups - 1, which makes kProjectileLookups lookups in all.
    if (attempt + 1 < kProjectileLookups) {
        const std::uint64_t task = ctx_.scope.TickTasks().ScheduleNextTick(
            [this, bot, name = std::string(weapon), token, attempt] {
                CaptureProReplayProjectile(bot, name, token, attempt + 1);
            });
        if (task == 0) {
            StopDemonstration("projectile-capture-schedule-failed");
        }
        return;
    }
    // Running out of lookups only records the tool error. The demonstration goes on, and the
    // deadline of kAwaitingProjectile ends it if no projectile is taken.
    ctx_.status.toolError.assign(demonstration_text::kCaptureExhausted);
}

// ---- Shared ---------------------------------------------------------------------------------

void ProDemonstration::EnterPhase(DemonstrationPhase phase, std::int64_t duration_ns) noexcept {
    // Requires state_ to hold a value. The new deadline counts from now, so time left over from
    // the previous phase is not carried along.
    state_->phase = phase;
    state_->deadline = os::SteadyNowNs() + duration_ns;
}

std::optional<players::PlayerRef> ProDemonstration::ResolveOwner() const {
    players::PlayerService* players = ctx_.bindings.players;
    if (!state_.has_value() || players == nullptr) {
        return std::nullopt;
    }
    std::string error;
    // The owner is looked up afresh by slot and session on each call, so a player who has left
    // gives nullopt instead of an outdated reference.
    return players->ResolvePlayerObject(players::IdentityOf(state_->owner), error);
}

void ProDemonstration::TellOwner(std::string_view text) {
    // An empty text is skipped, which lets callers pass on an `error` that a failed call may have
    // left blank. Nothing is sent either once the owner is gone.
    if (text.empty()) {
        return;
    }
    if (const std::optional<players::PlayerRef> owner = ResolveOwner()) {
        ctx_.messages.SendChatMessage(owner->slot, text);
    }
}

void ProDemonstration::TellOwner(std::string_view key, std::string_view fallback) {
    if (const std::optional<players::PlayerRef> owner = ResolveOwner()) {
        ctx_.messages.SendLocalizedChat(owner->slot, Locale(), key, fallback);
    }
}

std::string_view ProDemonstration::Locale() const noexcept {
    // The result can point into ctx_.status.locale, so use it at once and do not keep it past a
    // change of that string.
    return ctx_.status.locale.empty() ? std::string_view("en")
                                      : std::string_view(ctx_.status.locale);
}

bool ProDemonstration::CaptureDemonstrationOwner(const players::PlayerRef& player) {
    // True here means that there is nothing to capture: no demonstration is waiting, or the owner
    // is already saved. The caller may go on, and a second call does not overwrite the first
    // capture.
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kWaiting ||
        state_->ownerSaved) {
        return true;
    }
    // A player who has left the demonstrated lineup since is not captured; the watch then ends
    // the demonstration ("viewer-left-selected-lineup").
    if (host_.GetSelectedLineupId(player) != state_->lineupId ||
        !host_.IsPlayerOnSelectedLineup(player)) {
        return false;
    }
    players::PlayerService* players = ctx_.bindings.players;
    DemonstrationOwnerVitals vitals;
    std::string error;
    if (players == nullptr ||
        !ReadDemonstrationOwnerState(*players, player, *state_, vitals, error)) {
        // The reader can fail without a text, for a dead player for instance; the chat line is
        // then left out but the demonstration ends all the same.
        if (!error.empty()) {
            ctx_.messages.SendChatMessage(player.slot, error);
        }
        StopDemonstration("observer-state-unavailable");
        return false;
    }
    // Set only after the complete read, since PrepareDemonstrationBot and HoldsSavedOwner take
    // this flag as proof that the whole saved state is valid.
    state_->ownerSaved = true;
    state_->savedHealth = vitals.health;
    state_->savedArmor = vitals.armor;
    state_->savedMoney = vitals.money;
    state_->savedHelmet = vitals.helmet;
    return true;
}

std::optional<players::PlayerIdentity> ProDemonstration::Owner() const noexcept {
    // Names the owner only while he is parked; during waiting and bot preparation he is still an
    // ordinary player and the answer is nullopt.
    if (!state_.has_value() || !state_->ownerParked) {
        return std::nullopt;
    }
    return players::IdentityOf(state_->owner);
}

bool ProDemonstration::HoldsSavedOwner(const players::PlayerRef& player) const noexcept {
    // True from the capture onwards, and so already before he is parked, unlike Owner().
    return state_.has_value() && state_->ownerSaved && state_->owner == player;
}

}  // namespace vorelix::nades
