/*
 * Follows one throw of a selected official lineup until its effect point and interaction point are
 * known, so that it can be saved. Selecting a lineup sets the target, and a matching throw turns
 * it into a candidate. A repeating tick task then claims the throw's projectile by handle, and the
 * detonation events and the resolved throw record fill in the two points. Target and candidate
 * carry the capture, map and session generations they were made in, which ties them to that state.
 * Target, candidate and pending save are separate optionals, so dropping a candidate leaves the
 * target ready for another throw.
 */
#include "nades/core/lineup/coordinate_capture.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "nades/core/nades_live_throw_window.h"
#include "nades/tools/capture_messages.h"
#include "nades/tools/capture_utilities.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/scheduled_tick_task_group.h"

namespace vorelix::nades {

namespace {

constexpr std::string_view kCaptureOfficialSource = "official";
constexpr std::string_view kMolotovKind = "molotov";
constexpr std::string_view kFireProjectileClass = "molotov_projectile";

constexpr NadesReplyText kCaptureArmed = {
    "nades.capture.armed",
    "[Nades] Capture target selected. Throw this lineup, then send .save in chat to confirm."};
constexpr NadesReplyText kCaptureBusy = {
    "nades.capture.busy",
    "[Nades] Coordinate save is still pending. Please wait before throwing again."};
constexpr NadesReplyText kCaptureNoEffect = {
    "nades.capture.noEffect",
    "[Nades] No exact effect point was captured. Select the lineup and throw again."};
constexpr NadesReplyText kCaptureAmbiguousFire = {
    "nades.capture.ambiguousFire",
    "[Nades] Another fire grenade is still active. Wait for it to finish, then throw again."};
// These two texts have no message key: ReplyBilingual picks one of the pair itself, so a change to
// one needs the same change in the other.
constexpr std::string_view kNoInteractionPointEnglish =
    "[Nades] No usable ground interaction point was found; this throw cannot be saved. Please "
    "throw again.";
constexpr std::string_view kNoInteractionPointChinese =
    "[Nades] 未找到可用的地面交互点，本次不会生成保存候选。请重新投掷。";

bool IsCaptureIdHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 0 and -1 both stand for no entity here. Neither may be claimed, and -1 is also the candidate's
// mark for a projectile that has not been found yet.
bool IsClaimableProjectileHandle(std::int32_t handle) noexcept {
    return handle != 0 && handle != -1;
}

// The molotov projectiles' handles, at most kMaxFireGrenades.
struct CaptureFireGrenadeHandles {
    std::array<entities::EntityHandle, CoordinateCapture::kMaxFireGrenades> handles{};
    std::size_t count = 0;
};

// FindByDesignerName calls this once per entity found. The bound check comes before the write, so
// a full array refuses the next handle instead of writing past the end.
bool CollectCaptureFireGrenade(entities::EntityHandle handle, void* context) {
    auto& found = *static_cast<CaptureFireGrenadeHandles*>(context);
    if (found.count >= found.handles.size()) {
        return false;
    }
    found.handles[found.count++] = handle;
    return true;
}

}  // namespace

// Accepts the 8-4-4-4-12 form of hex digits in either case: 32 digits and 4 dashes make the 36
// characters. Only the shape is checked, not whether such a lineup exists.
bool IsCaptureLineupId(std::string_view id) noexcept {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
        // The dash positions must hold a dash and the others a hex digit. At i = 8 only '-'
        // passes, while at i = 9 a '-' fails.
        if (dash_position ? id[i] != '-' : !IsCaptureIdHexDigit(id[i])) {
            return false;
        }
    }
    return true;
}

CoordinateCapture::CoordinateCapture(NadesModuleContext& context, NadesFeatureHost& host,
                                     ProjectileSchemaFields& fields) noexcept
    : ctx_(context), host_(host), fields_(fields) {}

// All three must match: a new capture config, a map change or a new session each makes the stored
// generations stale on its own.
bool CoordinateCapture::HasCurrentGenerations(std::int64_t capture, std::int64_t map,
                                              std::int64_t session) const noexcept {
    return capture == captureGeneration_ &&
           map == static_cast<std::int64_t>(ctx_.status.mapGeneration) &&
           session == static_cast<std::int64_t>(ctx_.status.sessionId);
}

// Every failure comes back as -1. SelectCaptureTarget refuses to store -1 as a target's pawn, so
// callers can compare the result with the stored handle and a failed lookup counts as a mismatch.
std::int32_t CoordinateCapture::PawnHandleOf(const players::PlayerRef& player) const noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return -1;
    }
    players::PlayerEntities entities;
    std::string error;
    if (!players->ResolvePlayerEntities(players::IdentityOf(player),
                                        players::PlayerEntityMode::kPawn, entities, error)) {
        return -1;
    }
    return entities.pawnHandle;
}

void CoordinateCapture::Reply(const players::PlayerRef& player, std::string_view key,
                              std::string_view fallback) noexcept {
    ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, key, fallback);
}

// Any locale that starts with "zh", such as "zh-CN", gets the Chinese text, and all others get the
// English one.
void CoordinateCapture::ReplyBilingual(const players::PlayerRef& player, std::string_view english,
                                       std::string_view chinese) noexcept {
    const bool chinese_locale = ctx_.status.locale.starts_with("zh");
    ctx_.messages.SendChatMessage(player.slot, chinese_locale ? chinese : english);
}

// A payload that cannot be read, or that throws while being read, switches capture off. The
// generation is kept then, yet the same config can switch it on again: after enabled at 7 and a
// bad payload, enabled at 7 differs in the enabled flag and is applied.
void CoordinateCapture::HandleCoordinateCaptureConfig(std::string_view payload) noexcept {
    CoordinateCaptureConfig config;
    std::string error;
    bool read = false;
    try {
        read = ReadCoordinateCaptureConfig(payload, config, error);
    } catch (...) {
        read = false;
    }
    if (!read) {
        ResetCoordinateCapture(true);
        return;
    }
    // The same config again keeps what is in progress.
    if (config.enabled == captureEnabled_ && config.generation == captureGeneration_) {
        return;
    }
    // The reset must come before the new values are stored, so that no target, candidate or save
    // made under the old generation lives on under the new one.
    ResetCoordinateCapture(false);
    captureGeneration_ = config.generation;
    captureEnabled_ = config.enabled;
}

// The old capture is dropped before the new lineup is checked, so selecting one that does not
// qualify leaves no target at all. The player hears the armed message only once a target is
// stored.
void CoordinateCapture::SelectCaptureTarget(const players::PlayerRef& player,
                                            const NadesItem& lineup) noexcept {
    if (!captureEnabled_) {
        return;
    }
    target_.reset();
    candidate_.reset();
    // A save already in flight outlives the new selection. RecordCaptureThrow answers with the
    // busy message for as long as it stays so.
    if (pendingSave_.has_value() && !pendingSave_->inFlight) {
        pendingSave_.reset();
    }
    claimedProjectiles_.clear();

    players::PlayerService* players = ctx_.bindings.players;
    const std::string_view kind = GrenadeEffectKindFromWeapon(lineup.type);
    // Bots never get a target, and neither do ids of another shape or weapons without an effect
    // kind. An empty source type on the lineup is let through, as the session's own source has
    // already been matched.
    if (ctx_.status.source != kCaptureOfficialSource || !IsCaptureLineupId(lineup.id) ||
        players == nullptr || players->IsBot(player) ||
        (!lineup.sourceType.empty() && lineup.sourceType != kCaptureOfficialSource) ||
        kind.empty()) {
        return;
    }
    const std::int32_t pawn = PawnHandleOf(player);
    if (pawn == -1) {
        return;
    }
    try {
        // Built aside and moved in last, so an allocation failure while copying the strings leaves
        // target_ empty rather than half filled.
        CoordinateCaptureTarget target;
        target.positionId = lineup.id;
        target.mapId = lineup.mapId;
        target.grenadeKind = std::string(kind);
        target.expectedUpdatedAt = lineup.updatedAt;
        target.player = player;
        target.pawnHandle = pawn;
        target.captureGeneration = captureGeneration_;
        target.mapGeneration = static_cast<std::int64_t>(ctx_.status.mapGeneration);
        target.sessionGeneration = static_cast<std::int64_t>(ctx_.status.sessionId);
        target_ = std::move(target);
    } catch (...) {
        return;
    }
    Reply(player, kCaptureArmed.key, kCaptureArmed.fallback);
}

// Starts a candidate when the target's player throws the target's kind of grenade. The target is
// kept, so the same lineup can be thrown again without a new selection, and each accepted throw
// replaces the candidate before it.
void CoordinateCapture::RecordCaptureThrow(const players::PlayerRef& thrower,
                                           std::string_view weapon) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    engine::EngineService* engine = ctx_.bindings.engine;
    if (!captureEnabled_ || ctx_.status.source != kCaptureOfficialSource || !ctx_.status.active ||
        !ctx_.status.dataLoaded || players == nullptr || engine == nullptr ||
        ctx_.bindings.entitySystem == nullptr || players->IsBot(thrower) || !fields_.Ready() ||
        !target_.has_value()) {
        return;
    }
    const std::string_view kind = GrenadeEffectKindFromWeapon(weapon);
    // Any fire grenade thrown ends the capture in progress.
    if (candidate_.has_value() && kind == kMolotovKind) {
        candidate_.reset();
    }
    const CoordinateCaptureTarget& target = *target_;
    if (kind.empty() || kind != target.grenadeKind || !(thrower == target.player) ||
        !HasCurrentGenerations(target.captureGeneration, target.mapGeneration,
                               target.sessionGeneration)) {
        return;
    }
    // A save that was prepared but not sent gives way to the new throw. One in flight blocks it,
    // because RecordCaptureEffectPoint ignores effect points while any save is pending.
    if (pendingSave_.has_value()) {
        if (pendingSave_->inFlight) {
            Reply(thrower, kCaptureBusy.key, kCaptureBusy.fallback);
            return;
        }
        pendingSave_.reset();
    }
    const engine::ServerTiming timing = engine->GetServerTiming();
    // The pawn must still be the one seen at selection. After a pawn change the stored handle no
    // longer matches, and the lineup has to be selected again.
    if (!timing.valid || PawnHandleOf(thrower) != target.pawnHandle) {
        return;
    }
    // The live capture's pending throw must be this one.
    const NadesLiveThrowWindow* window = host_.LiveThrowWindow();
    if (window == nullptr || !window->pending.has_value() || window->player.slot != thrower.slot ||
        window->player.sessionId != thrower.sessionId ||
        static_cast<std::int32_t>(window->pawnHandle) != target.pawnHandle ||
        window->mapGeneration != ctx_.status.mapGeneration ||
        window->sessionId != ctx_.status.sessionId || window->pending->event.weapon != weapon) {
        return;
    }
    // The random prefix is made once and kept through resets, as is the counter, so ids do not
    // repeat within this object's life. Without a prefix no candidate is made.
    if (captureIdPrefix_.empty()) {
        captureIdPrefix_ = NewRandomHexId();
        if (captureIdPrefix_.empty()) {
            return;
        }
    }
    try {
        CoordinateCaptureCandidate candidate;
        // The number is the counter plus one, so the first id ends in "-1". The counter itself
        // moves only after every copy has succeeded, so a failed attempt uses up no number.
        candidate.captureId =
            "coord-" + captureIdPrefix_ + "-" + std::to_string(captureIdCounter_ + 1);
        candidate.positionId = target.positionId;
        candidate.mapId = target.mapId;
        candidate.grenadeKind = target.grenadeKind;
        candidate.expectedUpdatedAt = target.expectedUpdatedAt;
        candidate.pawnHandle = target.pawnHandle;
        candidate.player = thrower;
        candidate.weaponName = std::string(weapon);
        candidate.windowGeneration = static_cast<std::int64_t>(window->generation);
        candidate.throwSequence = static_cast<std::int64_t>(window->pending->throwSequence);
        // Two clocks are kept on purpose: server time is compared with the projectile's creation
        // time, while the steady time in createdAt measures how long the capture has been running.
        candidate.throwServerTime = timing.time;
        candidate.captureGeneration = captureGeneration_;
        candidate.mapGeneration = static_cast<std::int64_t>(ctx_.status.mapGeneration);
        candidate.sessionGeneration = static_cast<std::int64_t>(ctx_.status.sessionId);
        candidate.createdAt = os::SteadyNowNs();
        ++captureIdCounter_;
        candidate_ = std::move(candidate);
    } catch (...) {
        return;
    }
    // The candidate must be in place first, since a failed scheduling drops it again. A non-zero
    // task id then means the watch runs, and the first tick is taken at once instead of waiting
    // for the interval.
    EnsureCoordinateCaptureWatch();
    if (watchTaskId_ != 0) {
        TickCoordinateCaptureWatch();
    }
}

void CoordinateCapture::EnsureCoordinateCaptureWatch() noexcept {
    if (watchTaskId_ != 0) {
        return;
    }
    try {
        watchTaskId_ = ctx_.scope.TickTasks().ScheduleEveryTicks(
            kWatchTicks, [this] { TickCoordinateCaptureWatch(); });
    } catch (...) {
        watchTaskId_ = 0;
    }
    // Without the watch nothing would claim the projectile, end the capture at its time limit or
    // retry a save, so both are dropped rather than left waiting.
    if (watchTaskId_ == 0) {
        candidate_.reset();
        pendingSave_.reset();
    }
}

void CoordinateCapture::CancelWatch() noexcept {
    if (watchTaskId_ != 0) {
        ctx_.scope.TickTasks().Cancel(watchTaskId_);
        watchTaskId_ = 0;
    }
}

// One step of the repeating task: retry the save, advance the candidate, then decide whether the
// task is still needed. It goes on while a candidate exists or a save in flight has attempts left.
void CoordinateCapture::TickCoordinateCaptureWatch() noexcept {
    if (!captureEnabled_ || !ctx_.status.active || !ctx_.status.dataLoaded) {
        ResetCoordinateCapture(false);
        return;
    }
    RunSaveRetryStep();
    // False means the candidate was dropped or replaced midway, so this tick ends without deciding
    // about the task. If nothing is left, the next tick cancels it.
    if (candidate_.has_value() && !WatchCandidate()) {
        return;
    }
    if (candidate_.has_value()) {
        return;
    }
    const bool save_waits = pendingSave_.has_value() && pendingSave_->inFlight &&
                            pendingSave_->attempts < kFailedAttempts;
    if (!save_waits) {
        CancelWatch();
    }
}

// Ends the candidate when its player or its time is gone, and otherwise looks for its projectile
// until one is claimed. True lets the caller go on to decide about the watch, even when the
// candidate was just dropped.
bool CoordinateCapture::WatchCandidate() noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    CoordinateCaptureCandidate& candidate = *candidate_;
    const players::PlayerSession* session =
        players != nullptr ? players->GetSession(candidate.player.slot) : nullptr;
    // The slot may belong to someone else by now, so the session id has to match as well.
    if (session == nullptr || !session->registered ||
        session->sessionId != candidate.player.sessionId || !IsCurrent(candidate)) {
        candidate_.reset();
        return true;
    }
    bool alive = false;
    std::int32_t pawn = -1;
    std::string error;
    // Death or a change of pawn ends the capture without a message. A failed query counts the same
    // as a dead player.
    if (players->IsBot(candidate.player) || !players->IsAlive(candidate.player, alive, error) ||
        !alive || !players->GetPawnHandle(candidate.player, pawn, error) ||
        pawn != candidate.pawnHandle) {
        candidate_.reset();
        return true;
    }
    const std::int64_t elapsed = os::SteadyNowNs() - candidate.createdAt;
    // The overall limit applies with or without a claimed projectile, so a grenade whose
    // detonation is never reported cannot hold the candidate forever. The reply goes out first
    // because it reads the player from the candidate.
    if (elapsed > kCaptureLimitNs) {
        Reply(candidate.player, kCaptureNoEffect.key, kCaptureNoEffect.fallback);
        candidate_.reset();
        return true;
    }
    // Once the projectile is claimed, the ticks only repeat the player and time checks above.
    if (candidate.projectileHandle != -1) {
        return true;
    }

    // The player's newest projectile of the thrown weapon, made around the throw.
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    std::optional<std::int32_t> handle;
    if (entity_system != nullptr) {
        const std::optional<ThrownProjectileRecord> found = FindNewestThrownProjectile(
            *entity_system, fields_, static_cast<entities::EntityHandle>(candidate.pawnHandle),
            players::IdentityOf(candidate.player), candidate.weaponName, os::SteadyNowNs());
        if (found.has_value()) {
            // Its creation time: the later of its spawn and create times, as the finder reads it.
            const float created = found->spawnTime;
            const auto signed_handle = static_cast<std::int32_t>(found->handle);
            const bool claimed = std::find(claimedProjectiles_.begin(), claimedProjectiles_.end(),
                                           signed_handle) != claimedProjectiles_.end();
            // Creation must fall between throw time plus kClaimEarliest and throw time plus
            // kClaimLatest, both ends included. This keeps out an older grenade of the same
            // weapon, and the claimed list keeps out one that an earlier throw already took.
            if (created >= candidate.throwServerTime + kClaimEarliest &&
                created <= candidate.throwServerTime + kClaimLatest && !claimed) {
                handle = signed_handle;
            }
        }
    }
    // Not finding it yet is normal, and the next tick looks again. After kClaimLimitNs the player
    // is told and the candidate goes.
    if (!handle.has_value()) {
        if (elapsed > kClaimLimitNs) {
            Reply(candidate.player, kCaptureNoEffect.key, kCaptureNoEffect.fallback);
            candidate_.reset();
        }
        return true;
    }
    // BuildCaptureSaveCandidate may already have set claimedHandle from the throw record. If the
    // two sources name different projectiles, neither is believed and the candidate is dropped.
    if (!IsClaimableProjectileHandle(*handle) ||
        (candidate.claimedHandle.has_value() && *candidate.claimedHandle != *handle)) {
        candidate_.reset();
        return false;
    }
    candidate.claimedHandle = *handle;
    candidate.projectileHandle = *handle;
    // The molotov event names no projectile, so the effect point can be matched only if the player
    // has no other fire grenade in the air. That is checked here and again at the detonation.
    if (candidate.grenadeKind == kMolotovKind) {
        candidate.fireCheckPassed = IsSoleActiveFireGrenade(candidate, true);
        if (!candidate.fireCheckPassed) {
            Reply(candidate.player, kCaptureAmbiguousFire.key, kCaptureAmbiguousFire.fallback);
            candidate_.reset();
            return false;
        }
    }
    // Copied to locals because the call below may destroy the candidate, after which the reference
    // must not be read. The copies then tell whether the same throw is still being captured.
    const std::int64_t window_generation = candidate.windowGeneration;
    const std::int64_t throw_sequence = candidate.throwSequence;
    // May reset the live capture, which drops the candidate.
    host_.ResolveLiveThrowEvent(static_cast<std::uint64_t>(window_generation),
                                static_cast<std::uint64_t>(throw_sequence),
                                kLiveThrowLastResolveAttempt);
    if (!candidate_.has_value() || candidate_->windowGeneration != window_generation ||
        candidate_->throwSequence != throw_sequence) {
        return false;
    }
    try {
        // Oldest handles leave first once the list passes kMaxClaimedProjectiles, which keeps it
        // bounded.
        claimedProjectiles_.push_back(*handle);
        if (claimedProjectiles_.size() > kMaxClaimedProjectiles) {
            claimedProjectiles_.pop_front();
        }
    } catch (...) {
        // Unremembered, the handle could be claimed once more; the capture goes on.
    }
    return true;
}

// Only fire projectiles of the candidate's pawn count, as thrower or original thrower; those of
// other players are ignored. One whose entity or throwers cannot be read counts as another of his,
// so doubt gives false. With no projectiles at all the result is true only when require_own is
// false.
bool CoordinateCapture::IsSoleActiveFireGrenade(const CoordinateCaptureCandidate& candidate,
                                                bool require_own) const noexcept {
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    if (entity_system == nullptr) {
        return false;
    }
    CaptureFireGrenadeHandles found;
    entity_system->FindByDesignerName(kFireProjectileClass, &CollectCaptureFireGrenade, &found,
                                      kMaxFireGrenades);
    // A full array may have cut the search short, so even exactly kMaxFireGrenades found is
    // treated as not sole.
    if (found.count >= kMaxFireGrenades) {
        return false;
    }
    bool own = false;
    bool other = false;
    for (std::size_t i = 0; i < found.count; ++i) {
        const entities::EntityHandle handle = found.handles[i];
        const void* entity = entity_system->LookupHandle(handle);
        std::int32_t thrower = -1;
        std::int32_t original = -1;
        std::string error;
        if (entity == nullptr || !fields_.ReadThrowers(entity, thrower, original, error)) {
            other = true;
        } else if (thrower == candidate.pawnHandle || original == candidate.pawnHandle) {
            if (static_cast<std::int32_t>(handle) == candidate.projectileHandle) {
                own = true;
            } else {
                other = true;
            }
        }
    }
    return !other && (!require_own || own);
}

// Takes the effect point from an event that names its projectile. The event must agree with the
// candidate in kind, entity index, player and pawn before the point is recorded; one that does not
// is ignored and the capture goes on.
void CoordinateCapture::OnCaptureGrenadeDetonated(std::int32_t user_id, std::int32_t entity_index,
                                                  float x, float y, float z,
                                                  std::string_view grenade_kind,
                                                  std::string_view effect_kind) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    if (!captureEnabled_ || !candidate_.has_value() || players == nullptr ||
        entity_system == nullptr || !IsPlausibleWorldPoint({x, y, z})) {
        return;
    }
    const CoordinateCaptureCandidate& candidate = *candidate_;
    // The low 15 bits of a handle are the entity index: handle 0x18123 gives 0x123, which is index
    // 291. The -1 test has to come first, as -1 would otherwise pass for index 32767.
    if (candidate.projectileHandle == -1 || grenade_kind != candidate.grenadeKind ||
        entity_index != (candidate.projectileHandle & 0x7fff) || !IsCurrent(candidate)) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = players->ResolveEventPlayer(user_id, error);
    if (!player.has_value() || !(*player == candidate.player) || players->IsBot(*player) ||
        PawnHandleOf(*player) != candidate.pawnHandle) {
        return;
    }
    const auto projectile = static_cast<entities::EntityHandle>(candidate.projectileHandle);
    // An index can be reused after its entity is removed. A different handle there means the slot
    // has a new owner, while an empty slot is accepted.
    const std::optional<entities::EntityHandle> occupant =
        entity_system->HandleAtIndex(static_cast<std::uint32_t>(entity_index));
    if (occupant.has_value() && *occupant != projectile) {
        return;
    }
    // A projectile already removed is taken at its word; one still there must be his.
    const void* entity =
        entity_system->IsReady() ? entity_system->LookupHandle(projectile) : nullptr;
    if (entity != nullptr) {
        std::int32_t thrower = -1;
        std::int32_t original = -1;
        if (!fields_.ReadThrowers(entity, thrower, original, error) ||
            (thrower != candidate.pawnHandle && original != candidate.pawnHandle)) {
            return;
        }
    }
    RecordCaptureEffectPoint(x, y, z, effect_kind);
}

// This event carries a player and a position but no projectile, so the claim and both fire checks
// stand in for the missing handle.
void CoordinateCapture::OnMolotovDetonate(const events::PositionEvent& event) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!captureEnabled_ || !candidate_.has_value() || candidate_->grenadeKind != kMolotovKind ||
        players == nullptr) {
        return;
    }
    const CoordinateCaptureCandidate& candidate = *candidate_;
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolveEventPlayer(event.playerSlot, error);
    if (!player.has_value() || !(*player == candidate.player) || players->IsBot(*player) ||
        !IsPlausibleWorldPoint({event.x, event.y, event.z}) ||
        PawnHandleOf(*player) != candidate.pawnHandle || !IsCurrent(candidate) ||
        candidate.projectileHandle == -1 || !candidate.fireCheckPassed) {
        return;
    }
    // The candidate's own projectile need not be found any more at this point, hence false: an
    // empty list passes, but a second fire grenade of the same player makes the point ambiguous
    // and ends the capture.
    if (IsSoleActiveFireGrenade(candidate, false)) {
        RecordCaptureEffectPoint(event.x, event.y, event.z, "molotov_detonation");
        return;
    }
    Reply(candidate.player, kCaptureAmbiguousFire.key, kCaptureAmbiguousFire.fallback);
    candidate_.reset();
}

// Stores the first effect point for the claimed projectile and tries to prepare the save. Later
// points at other coordinates are ignored, so the first one stands.
void CoordinateCapture::RecordCaptureEffectPoint(double x, double y, double z,
                                                 std::string_view effect_kind) noexcept {
    if (!candidate_.has_value() || pendingSave_.has_value()) {
        return;
    }
    CoordinateCaptureCandidate& candidate = *candidate_;
    if (!candidate.claimedHandle.has_value() ||
        !IsClaimableProjectileHandle(candidate.projectileHandle) ||
        candidate.projectileHandle != *candidate.claimedHandle || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(z) || effect_kind.empty()) {
        return;
    }
    if (candidate.hasEffectPosition) {
        // Only the same detonation heard again counts.
        if (candidate.effectPosition[0] == x && candidate.effectPosition[1] == y &&
            candidate.effectPosition[2] == z && candidate.effectKind == effect_kind) {
            PrepareCoordinateSaveRequest();
        }
        return;
    }
    try {
        // The string copy may throw, so it comes before the position and the flag. A failure
        // leaves the point unset, and a later event can still supply it.
        candidate.effectKind = std::string(effect_kind);
    } catch (...) {
        return;
    }
    candidate.effectPosition = {x, y, z};
    candidate.hasEffectPosition = true;
    PrepareCoordinateSaveRequest();
}

// Adds the interaction point from the resolved throw record. The record must match the candidate
// in player, pawn, weapon, window and throw sequence, and only the first match counts, because
// interactionResolved shuts out the rest.
void CoordinateCapture::BuildCaptureSaveCandidate(const NadesThrowDebugRecord& record) noexcept {
    if (!candidate_.has_value() || !captureEnabled_) {
        return;
    }
    CoordinateCaptureCandidate& candidate = *candidate_;
    const NadesThrowEvent& event = record.event;
    if (!IsCurrent(candidate) || event.playerSlot != candidate.player.slot ||
        event.ownerSessionId != candidate.player.sessionId || !event.pawnHandle.has_value() ||
        static_cast<std::int32_t>(*event.pawnHandle) != candidate.pawnHandle ||
        event.weapon != candidate.weaponName ||
        static_cast<std::int64_t>(record.windowGeneration) != candidate.windowGeneration ||
        static_cast<std::int64_t>(record.throwSequence) != candidate.throwSequence ||
        candidate.interactionResolved) {
        return;
    }
    std::optional<std::int32_t> record_handle;
    if (event.projectileHandle.has_value()) {
        record_handle = static_cast<std::int32_t>(*event.projectileHandle);
        if (!IsClaimableProjectileHandle(*record_handle) ||
            (candidate.claimedHandle.has_value() && *candidate.claimedHandle != *record_handle)) {
            return;
        }
    }
    const std::optional<NadesInteractionPoint>& point = record.interaction.point;
    if (point.has_value() && !point->HasFinitePose()) {
        return;
    }
    try {
        candidate.interactionPoint = point;
    } catch (...) {
        return;
    }
    // The record may arrive before the watch has found the projectile. The handle kept here then
    // binds WatchCandidate to the same one.
    if (record_handle.has_value()) {
        candidate.claimedHandle = record_handle;
    }
    candidate.interactionResolved = true;
    if (candidate.interactionPoint.has_value()) {
        PrepareCoordinateSaveRequest();
        return;
    }
    // The player is copied out because the reset destroys the candidate that holds it, and the
    // reply still needs the slot.
    const players::PlayerRef player = candidate.player;
    candidate_.reset();
    ReplyBilingual(player, kNoInteractionPointEnglish, kNoInteractionPointChinese);
}

// True only while the host's window still has this candidate's throw pending and the handle is the
// one claimed. Each identity the candidate took from the window is compared again, so a window
// that has moved on to another throw gives false.
bool CoordinateCapture::IsCandidateProjectile(std::uint32_t projectile_handle) const noexcept {
    const NadesLiveThrowWindow* window = host_.LiveThrowWindow();
    if (!candidate_.has_value() || window == nullptr || !window->pending.has_value()) {
        return false;
    }
    const CoordinateCaptureCandidate& candidate = *candidate_;
    return candidate.projectileHandle != -1 &&
           candidate.projectileHandle == static_cast<std::int32_t>(projectile_handle) &&
           candidate.windowGeneration == static_cast<std::int64_t>(window->generation) &&
           candidate.throwSequence == static_cast<std::int64_t>(window->pending->throwSequence) &&
           candidate.pawnHandle == static_cast<std::int32_t>(window->pawnHandle) &&
           candidate.player.slot == window->player.slot &&
           candidate.player.sessionId == window->player.sessionId &&
           candidate.mapGeneration == static_cast<std::int64_t>(window->mapGeneration) &&
           candidate.sessionGeneration == static_cast<std::int64_t>(window->sessionId) &&
           IsCurrent(candidate);
}

// Keeps the target, so the player can throw again without selecting, and keeps a save in flight.
void CoordinateCapture::DropUnsentCapture() noexcept {
    candidate_.reset();
    if (pendingSave_.has_value() && !pendingSave_->inFlight) {
        pendingSave_.reset();
    }
}

// Unlike DropUnsentCapture, this also drops the target and a save in flight, and stops the watch.
// The generation stays, as do the id prefix and counter, and captureEnabled_ changes only when
// asked.
void CoordinateCapture::ResetCoordinateCapture(bool clear_enabled) noexcept {
    target_.reset();
    candidate_.reset();
    pendingSave_.reset();
    claimedProjectiles_.clear();
    CancelWatch();
    if (clear_enabled) {
        captureEnabled_ = false;
    }
    // The debug mode keeps the live throw capture running for its own readout.
    if (!host_.IsDebugModeOn()) {
        host_.ResetLiveThrowCapture();
    }
}

}  // namespace vorelix::nades
