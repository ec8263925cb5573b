/*
 * Turns a grenade throw into two results: a record of the projectile entity, which a camera follow
 * can pick up, and a chat line about the flight. A throw fills the single flight slot and queues a
 * search that requeues itself while it misses; a hit stores the record and attaches it to the
 * flight as its target. A repeating watch then looks at that target and closes the flight by
 * reporting or dropping it. Search and watch run as later tick tasks, so both check again that the
 * module is active and a training player is bound. A task handle of 0 stands for no task.
 */
#include "nades/core/lineup/projectile_flight_tracker.h"

#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/entities/entity_system.h"
#include "i18n/text_placeholders.h"
#include "nades/core/lineup/projectile_follow_log.h"
#include "nades/tools/nades_text.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

// Attempts are numbered from 0, so a last index of 4 gives five tries: a miss on 0 to 3 queues the
// next one, a miss on 4 is recorded as exhausted.
constexpr std::uint32_t kLastResolveAttempt = 4;
constexpr std::uint32_t kWatchEveryTicks = 2;
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;
// The two millisecond limits are tested with a strict greater-than: a flight without a target
// still waits at 3,000 ms and is dropped at 3,001 ms.
constexpr std::int64_t kFlightLimitMs = 20'000;
constexpr std::int64_t kTargetWaitMs = 3'000;
// Counted from the moment the record was found, not from the throw, and used by
// IsTrackedProjectileLive alone; the flight watch goes by the limits above.
constexpr std::int64_t kTrackedLifetimeNs = 12'000'000'000;

constexpr std::string_view kScheduleFailedText = "Nades projectile capture scheduling failed.";
constexpr std::string_view kRetryExhaustedText =
    "Nades projectile capture exhausted its retry window.";
constexpr std::string_view kStartAllocationText =
    "Nades projectile flight stats allocation failed.";
constexpr std::string_view kTargetAllocationText =
    "Nades projectile flight stats target attachment failed.";
constexpr std::string_view kWatchScheduleText =
    "Nades projectile flight stats watch scheduling failed.";

// {0} is the grenade's label, {1} the seconds and {2} the bounces, in the order of the argument
// array in SendFlightStatsMessage; a translation under this key has to use the same numbers.
constexpr std::string_view kFlightStatsKey = "nades.chat.projectileFlightStats";
constexpr std::string_view kFlightStatsFallback =
    "[Nades] {0} flew for [lime]{1}[/] seconds and bounced [yellow]{2}[/] times.";

// The weapon is compared whole with a trimmed, lower-case name, so an entry written with capitals
// would never match.
struct GrenadeLabel {
    std::string_view weapon;
    std::string_view key;
    std::string_view fallback;
};

constexpr std::array kGrenadeLabels = {
    GrenadeLabel{"smokegrenade", "nades.weapon.smokegrenade", "Smoke"},
    GrenadeLabel{"flashbang", "nades.weapon.flashbang", "Flashbang"},
    GrenadeLabel{"hegrenade", "nades.weapon.hegrenade", "HE grenade"},
    GrenadeLabel{"decoy", "nades.weapon.decoy", "Decoy"},
    GrenadeLabel{"molotov", "nades.weapon.molotov", "Molotov"},
    GrenadeLabel{"incgrenade", "nades.weapon.incgrenade", "Incendiary"},
};
// Kept outside the table, so its empty weapon is never compared; it is the answer for a name that
// matches no entry.
constexpr GrenadeLabel kProjectileLabel{"", "nades.weapon.projectile", "Projectile"};

// "[VORELIX] Nades projectile EVENT: DETAIL slot=N"
void LogProjectile(std::string_view event, std::string_view detail, std::int32_t slot) noexcept {
    // The precision arguments are needed because a string_view need not end in a null character.
    runtime::Log::Printf("[VORELIX] Nades projectile %.*s: %.*s slot=%d\n", PrintfLength(event),
                         event.data(), PrintfLength(detail), detail.data(), slot);
}

// Reads slot and session id only, so an identity whose other member is unknown still matches, and
// a new player in the same slot does not.
bool SamePlayer(const players::PlayerIdentity& a, const players::PlayerIdentity& b) noexcept {
    return a.slot == b.slot && a.sessionId == b.sessionId;
}

// The reference returned points to constant data with static lifetime, so callers may keep it. If
// the normalised copy cannot be allocated, the general label is used.
const GrenadeLabel& LabelOf(std::string_view weapon) noexcept {
    std::string key;
    try {
        key = TrimAndLowerAscii(weapon);
    } catch (...) {
        return kProjectileLabel;
    }
    for (const GrenadeLabel& label : kGrenadeLabels) {
        if (label.weapon == key) {
            return label;
        }
    }
    return kProjectileLabel;
}

}  // namespace

// Truncates to milliseconds first and lets printf round to two decimals: 1,239,900,000 ns become
// 1239 ms, then 1.239, then "1.24". An end before the start gives "0.00".
std::string FormatFlightSeconds(std::int64_t started_at, std::int64_t ended_at) noexcept {
    const std::int64_t ms = (ended_at - started_at) / kNanosecondsPerMillisecond;
    const double seconds = ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0;
    std::array<char, 32> text{};
    const int written = std::snprintf(text.data(), text.size(), "%.2f", seconds);
    try {
        if (written <= 0 || static_cast<std::size_t>(written) >= text.size()) {
            return "0.00";
        }
        return std::string(text.data(), static_cast<std::size_t>(written));
    } catch (...) {
        return {};
    }
}

ProjectileFlightTracker::ProjectileFlightTracker(NadesModuleContext& context,
                                                 NadesFeatureHost& host,
                                                 ProjectileSchemaFields& fields,
                                                 NadesScheduledHandles& handles) noexcept
    : ctx_(context), host_(host), fields_(fields), handles_(handles) {}

// The statistics begin before the search so that the flight is timed from the throw and not from
// the later tick in which the projectile is found.
void ProjectileFlightTracker::OnGrenadeThrown(const players::PlayerRef& player,
                                              std::string_view weapon) noexcept {
    if (ctx_.bindings.players == nullptr) {
        return;
    }
    BeginProjectileFlightStats(player, weapon);
    try {
        // The try is for the string copy made here for the argument; the scheduling function
        // reports its own failures.
        ScheduleThrownProjectileResolve(players::IdentityOf(player), std::string(weapon), 0);
    } catch (const std::bad_alloc&) {
        ++ctx_.status.projectileCaptureFailures;
        runtime::AssignErrorView(ctx_.status.toolError, kScheduleFailedText);
        LogProjectileFollow("projectile-capture-schedule-failed", "grenade-thrown");
    }
}

// Resolves the slot to a player, then compares him with the session registered there now, so an
// event for someone whose session has been replaced yields nothing.
std::optional<players::PlayerRef> ProjectileFlightTracker::ConfirmEventPlayer(
    std::int32_t slot) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || !players::IsPlayerSlot(slot)) {
        return std::nullopt;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = players->ResolveEventPlayer(slot, error);
    if (!player.has_value()) {
        return std::nullopt;
    }
    const players::PlayerSession* session = players->GetSession(player->slot);
    if (session == nullptr || !session->registered || session->sessionId != player->sessionId) {
        return std::nullopt;
    }
    return player;
}

bool ProjectileFlightTracker::IsConfirmedTrainingPlayer(
    const players::PlayerRef& player) const noexcept {
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    return binding.bound && binding.identity.has_value() && binding.identity->slot == player.slot &&
           binding.identity->sessionId == player.sessionId;
}

// Goes from cheap state checks to player lookups, and counts only for a valid human who is the
// bound training player. A bounce outside a flight of his changes nothing.
void ProjectileFlightTracker::OnGrenadeBounce(std::int32_t player_slot) noexcept {
    // 1.
    if (!ctx_.status.active || !ctx_.trainingPlayer.bound || ctx_.bindings.players == nullptr ||
        player_slot < 0 || player_slot >= 64) {
        return;
    }
    // 2.
    const std::optional<players::PlayerRef> player = ConfirmEventPlayer(player_slot);
    if (!player.has_value()) {
        return;
    }
    // 3.
    players::PlayerService& players = *ctx_.bindings.players;
    void* pawn = nullptr;
    bool valid = false;
    std::string error;
    if (!players.CheckPlayerValidity(players::IdentityOf(*player), pawn, valid, error) || !valid ||
        players.IsBot(*player) || !IsConfirmedTrainingPlayer(*player)) {
        return;
    }
    // 4.
    if (flightStats_.has_value() &&
        SamePlayer(flightStats_->player, players::IdentityOf(*player))) {
        ++flightStats_->bounces;
        ++ctx_.status.bouncesCounted;
    }
}

// Attempt 0 asks for the next tick and later ones for a delay of one tick, so the whole search
// spans about five ticks.
void ProjectileFlightTracker::ScheduleThrownProjectileResolve(
    const players::PlayerIdentity& thrower, std::string weapon, std::uint32_t attempt) noexcept {
    std::uint64_t id = 0;
    try {
        runtime::ScheduledTickTaskGroup& ticks = ctx_.scope.TickTasks();
        // The task owns copies of the identity and the name because it runs after the caller has
        // returned. It holds a bare this, so the tracker must outlive the scope's tasks.
        auto task = [this, thrower, weapon = std::move(weapon), attempt] {
            RunThrownProjectileResolve(thrower, weapon, attempt);
        };
        id = attempt == 0 ? ticks.ScheduleNextTick(std::move(task))
                          : ticks.ScheduleAfterTicksQueued(1, std::move(task));
    } catch (...) {
        id = 0;
    }
    // An exception and a refused task both end up as id 0 and share this one failure path.
    if (id == 0) {
        ++ctx_.status.projectileCaptureFailures;
        runtime::AssignErrorView(ctx_.status.toolError, kScheduleFailedText);
        LogProjectileFollow("projectile-capture-schedule-failed", "grenade-thrown");
    }
}

// One try of the search: it checks that the world it was queued for still exists, looks for the
// projectile, and either queues the next try or publishes the record to the flight, the HUD and
// the follow.
void ProjectileFlightTracker::RunThrownProjectileResolve(const players::PlayerIdentity& thrower,
                                                         const std::string& weapon,
                                                         std::uint32_t attempt) noexcept {
    // 1.
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || !ctx_.trainingPlayer.bound || players == nullptr ||
        ctx_.bindings.entitySystem == nullptr || !fields_.Ready()) {
        return;
    }
    // 2.
    std::string error;
    // Ticks have passed since the throw, so the bound player is resolved anew and must have the
    // thrower's slot and session.
    const std::optional<players::PlayerRef> player = host_.ResolveTrainingPlayer(error);
    if (!player.has_value() || player->slot != thrower.slot ||
        player->sessionId != thrower.sessionId || players->IsBot(*player)) {
        return;
    }
    bool alive = false;
    // A dead or unreadable thrower ends the search without a retry or a counted failure; the
    // flight stays without a target until the watch drops it.
    if (!players->IsAlive(*player, alive, error) || !alive) {
        return;
    }
    // 3.
    std::optional<ThrownProjectileRecord> found = FindNewestThrownProjectile(thrower, weapon);
    // 4.
    if (!found.has_value()) {
        if (attempt < kLastResolveAttempt) {
            try {
                // The weapon is passed by value, and that copy can throw here, before the
                // scheduling function's own handling begins.
                ScheduleThrownProjectileResolve(thrower, weapon, attempt + 1);
            } catch (...) {
                ++ctx_.status.projectileCaptureFailures;
                runtime::AssignErrorView(ctx_.status.toolError, kScheduleFailedText);
            }
        } else {
            ++ctx_.status.projectileCaptureFailures;
            runtime::AssignErrorView(ctx_.status.toolError, kRetryExhaustedText);
        }
        return;
    }
    // 5.
    try {
        // The copy can fail on its strings and leave a half-written record; clearing it keeps a
        // follow from starting on mixed data. The flight still gets its target from the local
        // record.
        lastThrownProjectile_ = *found;
    } catch (const std::bad_alloc&) {
        lastThrownProjectile_.reset();
    }
    AttachProjectileFlightTarget(thrower, *found);
    host_.RefreshNavigationHud();
    ++ctx_.status.projectileCaptures;
    ctx_.status.toolError.clear();
    // If the key has already been held long enough, nothing else would start the follow now, so it
    // starts here. Otherwise the hold's delay task does it later.
    if (host_.IsProjectileFollowHoldElapsed()) {
        host_.FollowProjectile(thrower, "projectile-captured");
    }
}

std::optional<ThrownProjectileRecord> ProjectileFlightTracker::FindNewestThrownProjectile(
    const players::PlayerIdentity& thrower, std::string_view weapon) const noexcept {
    const entities::EntitySystem* entitySystem = ctx_.bindings.entitySystem;
    players::PlayerService* players = ctx_.bindings.players;
    if (entitySystem == nullptr || players == nullptr) {
        return std::nullopt;
    }
    players::PlayerEntities entities;
    std::string error;
    // Projectiles are looked up by the thrower's pawn handle, so without a pawn (-1) there is
    // nothing to compare and the search misses.
    if (!players->ResolvePlayerEntities(thrower, players::PlayerEntityMode::kPawn, entities,
                                        error) ||
        entities.pawnHandle == -1) {
        return std::nullopt;
    }
    // The nades:: prefix selects the free function; the bare name would find this member instead.
    return nades::FindNewestThrownProjectile(
        *entitySystem, fields_, static_cast<entities::EntityHandle>(entities.pawnHandle), thrower,
        weapon, os::SteadyNowNs());
}

// Callers rely on two kinds of false: with an empty error the projectile has ended, with a text
// the state could not be read.
bool ProjectileFlightTracker::IsProjectileLive(entities::EntityHandle projectile,
                                               std::string_view designer_name,
                                               std::string& error) const noexcept {
    return nades::IsProjectileLive(ctx_.bindings.entitySystem, fields_, projectile, designer_name,
                                   error);
}

// Rejects a missing entity and a record older than 12 s before it reads any entity fields. A read
// that leaves an error counts as not live.
bool ProjectileFlightTracker::IsTrackedProjectileLive(
    const ThrownProjectileRecord& record) const noexcept {
    const entities::EntitySystem* entitySystem = ctx_.bindings.entitySystem;
    if (entitySystem == nullptr || entitySystem->Resolve(record.handle) == nullptr ||
        os::SteadyNowNs() - record.foundAt > kTrackedLifetimeNs) {
        return false;
    }
    std::string error;
    return IsProjectileLive(record.handle, record.designerName, error) && error.empty();
}

// Only one flight is kept. A second throw by the same player discards the first one's time and
// bounces without a chat line and cancels its watch, and the call at the end schedules a fresh
// one.
void ProjectileFlightTracker::BeginProjectileFlightStats(const players::PlayerRef& player,
                                                         std::string_view weapon) noexcept {
    // 1.
    if (!player.IsComplete() || ctx_.bindings.players == nullptr) {
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    // 2.
    if (flightStats_.has_value() && SamePlayer(flightStats_->player, identity)) {
        flightStats_.reset();
        CancelFlightStatsWatch();
        ++ctx_.status.flightsDropped;
    }
    // 3.
    try {
        // Built aside and moved in, so a failed copy of the name never leaves a half-filled flight
        // behind.
        ProjectileFlightStats stats;
        stats.player = identity;
        stats.weapon = weapon;
        stats.startedAt = os::SteadyNowNs();
        flightStats_ = std::move(stats);
    } catch (const std::bad_alloc&) {
        // 4.
        ++ctx_.status.flightFailures;
        runtime::AssignErrorView(ctx_.status.toolError, kStartAllocationText);
        LogProjectile("projectile-flight-start-failed", "allocation", -1);
        return;
    }
    ++ctx_.status.flightsStarted;
    EnsureProjectileFlightStatsWatch();
}

// Normally adds the target to the flight opened at the throw. If that flight is gone or is another
// player's, a new one is opened and timed from when the projectile was found.
void ProjectileFlightTracker::AttachProjectileFlightTarget(
    const players::PlayerIdentity& player, const ThrownProjectileRecord& record) noexcept {
    try {
        // 1.
        if (!flightStats_.has_value() || !SamePlayer(flightStats_->player, player)) {
            ProjectileFlightStats stats;
            stats.player = players::PlayerIdentity{player.slot, -1, player.sessionId};
            stats.weapon = record.weapon;
            stats.startedAt = record.foundAt;
            flightStats_ = std::move(stats);
            ++ctx_.status.flightsStarted;
        }
        // 2.
        flightStats_->target = record;
    } catch (const std::bad_alloc&) {
        // 4.
        ++ctx_.status.flightFailures;
        runtime::AssignErrorView(ctx_.status.toolError, kTargetAllocationText);
        LogProjectile("projectile-flight-capture-failed", "allocation", -1);
        return;
    }
    // 3.
    EnsureProjectileFlightStatsWatch();
}

// May be called at any time: a nonzero handle means the watch already runs, so there is never a
// second one.
void ProjectileFlightTracker::EnsureProjectileFlightStatsWatch() noexcept {
    if (handles_.flightStatistics != 0) {
        return;
    }
    // Captured by value, so that a pass which runs after the module has moved to another session
    // can tell that it is out of date.
    const std::uint64_t session = ctx_.status.sessionId;
    try {
        handles_.flightStatistics = ctx_.scope.TickTasks().ScheduleEveryTicks(
            kWatchEveryTicks, [this, session] { RunFlightStatsWatch(session); });
    } catch (...) {
        handles_.flightStatistics = 0;
    }
    if (handles_.flightStatistics == 0) {
        ++ctx_.status.flightFailures;
        runtime::AssignErrorView(ctx_.status.toolError, kWatchScheduleText);
        LogProjectile("projectile-flight-watch-schedule-failed", "schedule",
                      flightStats_.has_value() ? flightStats_->player.slot : -1);
    }
}

void ProjectileFlightTracker::CancelFlightStatsWatch() noexcept {
    if (handles_.flightStatistics != 0) {
        ctx_.scope.TickTasks().Cancel(handles_.flightStatistics);
        handles_.flightStatistics = 0;
    }
}

// Checks in order: session and flight present, player bound, time limit, target wait, entity
// present, projectile live. The end time is the time of this pass, so a result can be late by up
// to the watch interval of two ticks.
void ProjectileFlightTracker::RunFlightStatsWatch(std::uint64_t session) noexcept {
    // 1.
    if (!ctx_.status.active || ctx_.status.sessionId != session || !flightStats_.has_value()) {
        CancelFlightStatsWatch();
        return;
    }
    // 3.
    if (!ctx_.trainingPlayer.bound) {
        DropFlightStats();
        return;
    }
    // 2.
    const std::int64_t now = os::SteadyNowNs();
    const std::int64_t elapsed = (now - flightStats_->startedAt) / kNanosecondsPerMillisecond;
    if (elapsed > kFlightLimitMs) {
        // The flight is passed by value because the callee empties flightStats_; references into
        // it must not be used after this call.
        SendFlightStatsMessage(*flightStats_, now);
        return;
    }
    if (!flightStats_->target.has_value()) {
        if (elapsed > kTargetWaitMs) {
            DropFlightStats();
        }
        return;
    }
    const ThrownProjectileRecord& target = *flightStats_->target;
    const entities::EntitySystem* entitySystem = ctx_.bindings.entitySystem;
    // A vanished entity is an ordinary end of flight, so it is reported and not treated as an
    // error.
    if (entitySystem == nullptr || entitySystem->Resolve(target.handle) == nullptr) {
        SendFlightStatsMessage(*flightStats_, now);
        return;
    }
    std::string error;
    if (!IsProjectileLive(target.handle, target.designerName, error)) {
        // Swapping hands the text over without an allocation. The flight is still closed and
        // reported after a failed read.
        if (!error.empty()) {
            ctx_.status.toolError.swap(error);
        }
        SendFlightStatsMessage(*flightStats_, now);
    }
}

// Closes the flight first and tells the player second. The flight counts as reported even when he
// has left and no line can be sent.
void ProjectileFlightTracker::SendFlightStatsMessage(ProjectileFlightStats stats,
                                                     std::int64_t ended_at) noexcept {
    // 1.
    if (stats.reported || !flightStats_.has_value() ||
        !SamePlayer(flightStats_->player, stats.player)) {
        return;
    }
    // 2.
    stats.reported = true;
    // Emptied before the HUD refresh and the player lookups, so the HUD no longer finds a flight
    // and the same flight cannot be reported twice.
    flightStats_.reset();
    CancelFlightStatsWatch();
    ++ctx_.status.flightsReported;
    host_.RefreshNavigationHud();
    // 6: the player must still be here, valid and human.
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(stats.player, error);
    void* pawn = nullptr;
    bool valid = false;
    if (!player.has_value() || !players->CheckPlayerValidity(stats.player, pawn, valid, error) ||
        !valid || !players->IsHuman(*player)) {
        return;
    }
    // 3 to 5.
    const std::string seconds = FormatFlightSeconds(stats.startedAt, ended_at);
    const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
    const GrenadeLabel& label = LabelOf(stats.weapon);
    const std::string labelText =
        i18n::TranslateOrFallback(ctx_.bindings.localizer, locale, label.key, label.fallback);
    std::string bounces;
    try {
        bounces = std::to_string(stats.bounces);
    } catch (...) {
        return;
    }
    // The views point into the three local strings, which must live until the line is formatted.
    // For "Smoke", "1.23" and "2" the fallback reads "Smoke flew for 1.23 seconds and bounced 2
    // times", with colour tags around the numbers.
    const std::array<std::string_view, 3> args = {labelText, seconds, bounces};
    const std::string line = FormatLocalized(ctx_.bindings.localizer, locale, kFlightStatsKey, args,
                                             kFlightStatsFallback);
    ctx_.messages.SendChatMessage(player->slot, line);
}

// With no matching flight it returns at once and leaves a running watch alone; the watch cancels
// itself on its next pass if the slot is empty.
void ProjectileFlightTracker::DropFlightStats(
    const std::optional<players::PlayerIdentity>& player) noexcept {
    if (!flightStats_.has_value() ||
        (player.has_value() && !SamePlayer(flightStats_->player, *player))) {
        return;
    }
    flightStats_.reset();
    CancelFlightStatsWatch();
    ++ctx_.status.flightsDropped;
}

// A follow that is already running is not affected, because it took its own copy of the record.
void ProjectileFlightTracker::DropLastThrownProjectile(
    const std::optional<players::PlayerIdentity>& player) noexcept {
    if (lastThrownProjectile_.has_value() &&
        (!player.has_value() || SamePlayer(lastThrownProjectile_->thrower, *player))) {
        lastThrownProjectile_.reset();
    }
}

// Replaces the record whoever threw it, and starts neither flight statistics nor a follow.
void ProjectileFlightTracker::SetLastThrownProjectile(ThrownProjectileRecord record) noexcept {
    lastThrownProjectile_ = std::move(record);
}

}  // namespace vorelix::nades
