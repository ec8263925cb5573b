// SniperModule: the target's sight of the player and the duel's start. On a duel path with
// sight traces the path's mover and the replay ask, tick after tick, whether the bot sees the
// player: the game's own bot state first (its visible enemy is the player, on the other side),
// then a line of sight from the bot's eye to the player's eye and to the player's chest, within
// 5120 units and a 70 degree half cone (sniper_sight.h). A duel replay keeps a summary of those
// checks, printed once when the replay stops. The duel's start turns the bot to the player,
// stops it, selects its weapon (confirmed again one tick later), applies the difficulty's tree
// again, opens the shooting gate and tells the player and the desk.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/entities/entity_system.h"
#include "engine/trace/trace_service.h"
#include "i18n/text_placeholders.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/format_vector3.h"
#include "runtime/log.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_round_state.h"
#include "sniper/sniper_sight.h"
#include "sniper/sniper_text.h"
#include "training/drills/localized_text.h"
#include "training/services/training_stage_timer.h"

namespace vorelix::sniper {
namespace {

// The game's bot state behind a bot's pawn: CCSPlayerPawn::m_pBot (8), and in it CCSBot's
// enemy (4, an entity handle) and isEnemyVisible (1).
constexpr std::uint8_t kEngageBotField = 26;
// These numbers tell ReadSchemaField which field to read, and the span passed with a number has to
// match that field's width: a pointer for the bot state, four bytes for the enemy handle, one byte
// for the visible flag.
constexpr std::uint8_t kEngageBotEnemyField = 60;
constexpr std::uint8_t kEngageBotEnemyVisibleField = 61;

// Any other team number fails EngageTeamPlays, 0 included, so a team variable still at its
// starting zero cannot pass for an opponent.
constexpr std::uint8_t kEngageTeamT = 2;
constexpr std::uint8_t kEngageTeamCt = 3;
constexpr std::uint8_t kDuelWalkMoveType = 2;
constexpr std::int32_t kDuelStartedProgress = 65;
constexpr std::string_view kDuelStartReason = "duel-start";
// U+2029 is Unicode's paragraph separator. AnnounceDuelStart puts it between the ready title and
// the line that the duel has started, so the centre text shows them as two lines.
constexpr std::string_view kDuelLineSeparator = "\u2029";
constexpr std::string_view kDuelTargetFallback = "Target";

bool EngageTeamPlays(std::uint8_t team) noexcept {
    return team == kEngageTeamT || team == kEngageTeamCt;
}

// An answer of the engagement check: `code` as the reason.
bool EngageAnswer(std::string& reason, bool answer, std::string_view code) noexcept {
    // The reason is written before the answer goes back, so a caller can refuse or agree in one
    // return statement and `code` may view one of its local strings, as the trace does with its
    // error texts.
    runtime::AssignErrorView(reason, code);
    return answer;
}

const char* EngageBool(bool value) noexcept {
    return value ? "true" : "false";
}

// The game's bot of `bot` has `player` as its visible enemy, on the other playing side. Every
// failure only says no.
bool NativeBotSeesPlayer(players::PlayerService& players, entities::EntitySystem* entity_system,
                         const players::PlayerRef& bot, const players::PlayerRef& player) noexcept {
    // The reads below follow raw game pointers, so they are made on the game thread and for a bot.
    // A no from here is not final: CheckBotEngagement goes on to its own rays.
    if (!players.IsReady() || !players.IsOnGameThread() || !players.IsBot(bot)) {
        return false;
    }
    std::string error;
    players::PlayerEntities entities;
    if (!players.ResolvePlayerEntities(players::IdentityOf(bot),
                                       players::PlayerEntityMode::kPlayerPawn, entities, error) ||
        entities.playerPawn == nullptr) {
        return false;
    }
    // The span covers the bytes of the pointer variable itself, so the read leaves the address of
    // the bot state in `state`. Null has to be refused here because the next two reads use that
    // address as their base object.
    void* state = nullptr;
    if (!players.ReadSchemaField(
            kEngageBotField, entities.playerPawn,
            std::span(reinterpret_cast<std::uint8_t*>(&state), sizeof(state))) ||
        state == nullptr) {
        return false;
    }
    // Both start as "sees nobody": no entity handle and a cleared flag. The flag and the handle
    // are both needed, and one failed read ends the question with a no.
    std::uint32_t enemy = entities::kNoEntityHandle;
    std::uint8_t visible = 0;
    if (!players.ReadSchemaField(kEngageBotEnemyVisibleField, state, std::span(&visible, 1)) ||
        !players.ReadSchemaField(
            kEngageBotEnemyField, state,
            std::span(reinterpret_cast<std::uint8_t*>(&enemy), sizeof(enemy)))) {
        return false;
    }
    // The flag says that the bot sees its current enemy, not who that is. In a game with several
    // players the enemy may be someone else, so the handle must also lead to `player`.
    if (visible == 0 || !IsHitEntityOfPlayer(&players, entity_system, enemy, player)) {
        return false;
    }
    // Teams 2 and 3 give a yes. Teams 2 and 2 fail as the same side, and 2 and 1 fail because 1 is
    // not a playing team. `error` is dropped, since the caller gets no text from this helper.
    std::uint8_t bot_team = 0;
    std::uint8_t player_team = 0;
    return players.GetTeam(bot, bot_team, error) && players.GetTeam(player, player_team, error) &&
           EngageTeamPlays(bot_team) && EngageTeamPlays(player_team) && bot_team != player_team;
}

}  // namespace

// ---- The engagement check ---------------------------------------------------------------------

bool SniperModule::CheckBotEngagement(const players::PlayerRef& bot,
                                      const players::PlayerRef& player,
                                      const content::SniperPath& path,
                                      std::string& reason) noexcept {
    // 1.
    reason.clear();
    // This is the one refusal that leaves `reason` empty: the path does not ask for sight at all.
    // The refusals further down carry a code or the error text of a failed call.
    if (path.mode != content::SniperPathMode::kDuel || !path.trace) {
        return false;
    }
    // 2.
    if (traceSummary_.armed) {
        // The ray part of the summary belongs to the latest check. Without the reset, a check
        // answered by distance or by the bot's own state would be logged with the ray of an
        // earlier tick.
        traceSummary_.ResetRay();
    }
    // 3.
    players::PlayerService* const players = bindings_.players;
    entities::EntitySystem* const entity_system = bindings_.entitySystem;
    if (players == nullptr || entity_system == nullptr || !entity_system->IsReady()) {
        return EngageAnswer(reason, false, "player-or-entity-service-unavailable");
    }
    // 4.
    std::string error;
    players::PlayerVector bot_position{};
    players::PlayerVector player_position{};
    // A position that cannot be read does not end the check. The two flags are kept because later
    // steps depend on them: the eye fallbacks, the choice of distance measure and the chest ray.
    const bool has_bot_position = players->GetPosition(bot, bot_position, error);
    const bool has_player_position = players->GetPosition(player, player_position, error);
    // Distance comes before the bot's own state, so a bot that the game says sees the player is
    // still refused when both positions are known and too far apart. With a position missing, the
    // ray part measures between the eyes instead.
    if (has_bot_position && has_player_position &&
        !IsWithinSightDistance(bot_position, player_position)) {
        return EngageAnswer(reason, false, "outside-sight-distance");
    }
    // 5.
    if (NativeBotSeesPlayer(*players, entity_system, bot, player)) {
        // A yes here ends the check without a cone test or a ray, so a replay summary whose last
        // reason is this one has no ray to show for that check.
        return EngageAnswer(reason, true, "native-bot-state");
    }
    // 6.
    if (bindings_.trace == nullptr || !bindings_.trace->IsReady()) {
        return EngageAnswer(reason, false, "trace-unavailable");
    }
    // 7.
    players::PlayerVector bot_eye{};
    const bool bot_eye_fallback = !players->GetEyePosition(bot, bot_eye, error);
    // Without a readable eye the origin is raised by a fixed height to stand in for it. The flag
    // is kept so that the reason code later tells an estimated eye from a real one; with neither
    // eye nor origin there is no point to start a ray from.
    if (bot_eye_fallback) {
        if (!has_bot_position) {
            return EngageAnswer(reason, false, "bot-eye-and-position-unavailable");
        }
        bot_eye = RaisedBy(bot_position, kSightEyeFallbackHeight);
    }
    players::PlayerVector player_eye{};
    const bool player_eye_fallback = !players->GetEyePosition(player, player_eye, error);
    // The player's eye is estimated in the same way as the bot's. A missing eye and origin end the
    // whole check here, because the chest point is built from that same origin and could not be
    // aimed at either.
    if (player_eye_fallback) {
        if (!has_player_position) {
            return EngageAnswer(reason, false, "player-eye-and-position-unavailable");
        }
        player_eye = RaisedBy(player_position, kSightEyeFallbackHeight);
    }
    // 8.
    const bool within = has_bot_position && has_player_position
                            ? IsWithinSightDistance(bot_position, player_position)
                            : IsWithinSightDistance(bot_eye, player_eye);
    // With both origins known this repeats the earlier distance test, which has already passed. It
    // decides something new when an origin is missing and the distance was taken between the eyes,
    // real or estimated.
    if (!within) {
        return EngageAnswer(reason, false, "outside-sight-distance");
    }
    // 9.
    if (TraceBotSightLine(bot, player, bot_eye, player_eye, reason)) {
        // The ray's own reason, such as "trace-clear" or "trace-player-hit", is replaced by one
        // that names which line succeeded and whether an eye was estimated. How the ray ended
        // remains in the armed replay summary.
        return EngageAnswer(
            reason, true,
            bot_eye_fallback || player_eye_fallback ? "trace-eye-fallback-position" : "trace-eye");
    }
    // 10.
    if (has_player_position &&
        TraceBotSightLine(bot, player, bot_eye, RaisedBy(player_position, kSightChestHeight),
                          reason)) {
        // The chest ray gives a second chance when the head is covered but the body is not. Its
        // target comes from the player's origin, so the fallback wording depends on the bot's eye
        // alone. Without that origin the ray is skipped and the eye ray's reason stands.
        return EngageAnswer(reason, true,
                            bot_eye_fallback ? "trace-chest-fallback-position" : "trace-chest");
    }
    // 11. The last trace's reason stays.
    return false;
}

// Answers for one ray from `start` to `target`, with the lookups and the cone first and the
// costlier trace after them. The ways out set a reason. A check may call it twice, for the eye and
// then the chest, and the second call overwrites both the reason and the summary of the first.
bool SniperModule::TraceBotSightLine(const players::PlayerRef& bot,
                                     const players::PlayerRef& player,
                                     const players::PlayerVector& start,
                                     const players::PlayerVector& target,
                                     std::string& reason) noexcept {
    reason.clear();
    // 1.
    players::PlayerService* const players = bindings_.players;
    entities::EntitySystem* const entity_system = bindings_.entitySystem;
    engine::TraceService* const trace = bindings_.trace;
    if (players == nullptr || trace == nullptr || !trace->IsReady() || entity_system == nullptr ||
        !entity_system->IsReady()) {
        return EngageAnswer(reason, false, "trace-unavailable");
    }
    // 2. Both pawns, live in the player service's entity system and in the module's.
    std::string error;
    const players::PlayerIdentity bot_identity = players::IdentityOf(bot);
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    std::int32_t bot_pawn_handle = -1;
    void* bot_pawn_target = nullptr;
    std::int32_t player_pawn_handle = -1;
    const entities::EntitySystem* const player_entities = players->EntitySystemService();
    // The order of this chain matters: the controller found by one call is the object the pawn
    // handle is read from, and the handles are looked up after both reads have succeeded. Until
    // then they hold -1, which must not reach LookupHandle.
    if (!bot_identity.IsComplete() || !players->ResolvePlayerObject(bot_identity, error) ||
        !players->ResolveController(bot_identity, controller_handle, controller, error) ||
        !players->ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                           "PlayerPawn", bot_pawn_handle, bot_pawn_target, error) ||
        !players->GetPlayerPawnHandle(player, player_pawn_handle, error) ||
        player_entities == nullptr ||
        player_entities->LookupHandle(static_cast<entities::EntityHandle>(bot_pawn_handle)) ==
            nullptr ||
        player_entities->LookupHandle(static_cast<entities::EntityHandle>(player_pawn_handle)) ==
            nullptr) {
        return EngageAnswer(reason, false, "pawn-handle-invalid");
    }
    // The pointer is taken from the module's own entity system because it is handed to the trace
    // as an entity to pass through. The player's pawn is just checked for existence; the hit is
    // later matched by handle.
    void* const bot_pawn =
        entity_system->LookupHandle(static_cast<entities::EntityHandle>(bot_pawn_handle));
    if (bot_pawn == nullptr || entity_system->LookupHandle(static_cast<entities::EntityHandle>(
                                   player_pawn_handle)) == nullptr) {
        return EngageAnswer(reason, false, "pawn-unresolved");
    }
    controller = nullptr;
    // The controller is wanted as the second entity for the ray to ignore. Failing to find it is
    // no reason to refuse: it is passed as null and the bot's pawn is still ignored.
    if (!players->ResolveController(bot_identity, controller_handle, controller, error)) {
        controller = nullptr;
    }
    // 3.
    players::PlayerVector angles{};
    // Unlike the eye position, the view direction has no substitute: without it the cone cannot be
    // tested, so the answer is no. The service's own error text becomes the reason when there is
    // one.
    if (!players->GetEyeAngles(bot, angles, error)) {
        return EngageAnswer(reason, false,
                            error.empty() ? std::string_view("bot-eye-angle-unavailable")
                                          : std::string_view(error));
    }
    // 4.
    if (TestSightCone(start, target, angles) == SightConeResult::kOutside) {
        // The cone is tested towards this ray's own target, so the eye and the chest are judged
        // separately and one can be inside while the other is outside. Results other than kOutside
        // go on to the trace.
        return EngageAnswer(reason, false, "outside-sight-cone");
    }
    // 5.
    engine::TraceOptions options;
    // The ray starts at the bot's eye, inside its own body. Without ignoring its pawn the trace
    // could stop at once on the bot itself and report the view as blocked.
    options.ignoreFirst = bot_pawn;
    options.ignoreSecond = controller;
    options.excludedNames = kSightIgnoredDesigners;
    options.onlyListed = false;
    options.solidOnly = true;
    engine::TraceResult result;
    std::string trace_error;
    // The timer starts here, right before the trace, so the entity lookups above do not count
    // towards the time that is judged slow.
    const training::TrainingStageTimer timer(bindings_.diagnostics, "sniper");
    const bool traced =
        trace->TraceLine(start, target, engine::TraceRay::Line({}), options, result, trace_error);
    // 6.
    if (const std::int64_t elapsed = timer.Elapsed(); timer.Slow(elapsed)) {
        // The report comes before the test for a failed trace, so a slow trace that also failed is
        // reported too, with traceOk=false and its error text. Building the strings may run out of
        // memory, and the catch keeps that from leaving a noexcept method.
        try {
            const std::string training_path = runtime::ConsoleSafeText(state_.pathId);
            char fraction[32] = {};
            std::snprintf(fraction, sizeof(fraction), "%.2f", static_cast<double>(result.fraction));
            const std::string from = runtime::FormatVector3(start[0], start[1], start[2]);
            const std::string to = runtime::FormatVector3(target[0], target[1], target[2]);
            const std::string safe_error =
                trace_error.empty() ? std::string("none") : runtime::ConsoleSafeText(trace_error);
            // The texts are named locals of the try block, so they are still there when
            // ReportSlowOperation runs, whether the fields hold copies or views of them.
            const std::array<training::DiagnosticField, 7> fields = {{
                {"trainingPath", training_path},
                {"traceOk", EngageBool(traced)},
                {"didHit", EngageBool(result.hit)},
                {"fraction", fraction},
                {"start", from},
                {"target", to},
                {"traceError", safe_error},
            }};
            ReportSlowOperation("sight-trace", elapsed, fields);
        } catch (const std::bad_alloc&) {
            // Out of memory for the report: the trace's answer stands.
        }
    }
    // 7.
    if (!traced) {
        return EngageAnswer(
            reason, false,
            trace_error.empty() ? std::string_view("trace-failed") : std::string_view(trace_error));
    }
    // 8.
    if (traceSummary_.armed) {
        // A trace that failed has returned above, so the summary holds the latest ray that
        // completed. A hit without a handle is stored as kNoHitHandle, which LogReplayTraceSummary
        // tests before it looks up a name.
        traceSummary_.ray = true;
        traceSummary_.hit = result.hit;
        traceSummary_.startSolid = result.startSolid;
        traceSummary_.fraction = result.fraction;
        traceSummary_.hitHandle =
            result.hitHandle.found ? result.hitHandle.handle : ReplayTraceSummary::kNoHitHandle;
    }
    // 9.
    if (result.startSolid) {
        // This must come before the fraction is read: a ray that begins inside something solid
        // says nothing about the space between the two points.
        return EngageAnswer(reason, false, "trace-start-in-solid");
    }
    const bool names_entity = result.hitEntity && result.hitHandle.found;
    // The ray may meet the player's body before it reaches the aimed point, so a fraction of 0.97
    // with the player's own pawn counts as seen. A fraction outside 0 to 1, or one that is not a
    // number, fails the comparisons and cannot give this yes.
    if (result.fraction >= 0.0f && result.fraction <= 1.0f && names_entity &&
        IsHitEntityOfPlayer(players, entity_system, result.hitHandle.handle, player)) {
        return EngageAnswer(reason, true, "trace-player-hit");
    }
    // Reaching the end of the line with nothing hit also counts as sight. The exact comparison is
    // meant: a fraction of 0.6 without an entity falls through to "trace-blocked" below.
    if (result.fraction == 1.0f && !result.hitEntity) {
        return EngageAnswer(reason, true, "trace-clear");
    }
    // What arrives here hit something that was not matched to the player, which includes an entity
    // that came without a handle.
    if (result.hitEntity) {
        return EngageAnswer(reason, false, "trace-hit-other-entity");
    }
    return EngageAnswer(reason, false, "trace-blocked");
}

void SniperModule::LogReplayTraceSummary(std::string_view reason) noexcept {
    if (!traceSummary_.armed) {
        return;
    }
    // Disarmed before anything can return or throw, so a second stop prints nothing, even when
    // diagnostics are off or memory ran out the first time.
    traceSummary_.armed = false;
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled) {
        return;
    }
    try {
        std::string designer = "none";
        if (traceSummary_.ray && traceSummary_.hitHandle != ReplayTraceSummary::kNoHitHandle) {
            // The name has three stages: "none" without a ray or a handle, "unresolved" when the
            // entity is gone by now or has no name, and otherwise the entity's own name. The
            // lookup is needed because the replay may stop well after the last ray.
            designer = "unresolved";
            entities::EntitySystem* const entity_system = bindings_.entitySystem;
            if (entity_system != nullptr && entity_system->IsReady() &&
                entity_system->LookupHandle(traceSummary_.hitHandle) != nullptr) {
                if (std::optional<std::string> name =
                        entity_system->GetDesignerName(traceSummary_.hitHandle);
                    name && !name->empty()) {
                    designer = runtime::ConsoleSafeText(*name);
                }
            }
        }
        const std::string path = runtime::ConsoleSafeText(traceSummary_.pathId);
        const std::string replay = runtime::ConsoleSafeText(traceSummary_.replayName);
        const std::string stop = runtime::ConsoleSafeText(reason);
        const std::string last = traceSummary_.lastReason.empty()
                                     ? std::string("not-checked")
                                     : runtime::ConsoleSafeText(traceSummary_.lastReason);
        runtime::Log::Printf(
            "[VORELIX] sniper-trace-summary path=%s replay=%s reason=%.*s checks=%llu last=%s "
            "ray=%s hit=%s startSolid=%s fraction=%.6f hitHandle=%u designer=%s\n",
            path.c_str(), replay.c_str(), static_cast<int>(stop.size()), stop.data(),
            static_cast<unsigned long long>(traceSummary_.checks), last.c_str(),
            EngageBool(traceSummary_.ray), EngageBool(traceSummary_.hit),
            EngageBool(traceSummary_.startSolid), static_cast<double>(traceSummary_.fraction),
            static_cast<unsigned>(traceSummary_.hitHandle), designer.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the summary is disarmed all the same.
    }
}

// ---- The duel's start -------------------------------------------------------------------------

void SniperModule::StartDuelCombat(const players::PlayerRef& owner, const players::PlayerRef& bot,
                                   const content::SniperPath& path) noexcept {
    // Nothing in this method stops the duel from starting. Without a player service, or when a
    // step fails, the trouble is logged or passed over, and the shooting gate still opens and the
    // start is still announced.
    players::PlayerService* const players = bindings_.players;
    const players::PlayerIdentity bot_identity = players::IdentityOf(bot);
    // The path is over for the bot: a movement still running (the duel started early) would
    // carry it away from where it now fights.
    pathMover_.Stop(kDuelStartReason);
    // 1. Face the player, standing still.
    if (players != nullptr) {
        // Validity is asked before life, and life before the kind of player. The bot must be a bot
        // and not count as human, while the owner must merely not be a bot; a failed question
        // counts as not live.
        const auto live = [players](const players::PlayerRef& who, bool want_bot) {
            std::string error;
            void* pawn = nullptr;
            bool valid = false;
            bool alive = false;
            return players->CheckPlayerValidity(players::IdentityOf(who), pawn, valid, error) &&
                   valid && players->IsAlive(who, alive, error) && alive &&
                   (want_bot ? players->IsBot(who) && !players->IsHuman(who)
                             : !players->IsBot(who));
        };
        if (live(owner, false) && live(bot, true)) {
            std::string error;
            players::PlayerVector bot_position{};
            players::PlayerVector player_position{};
            bool faced = players->GetPosition(bot, bot_position, error) &&
                         players->GetPosition(owner, player_position, error);
            if (faced) {
                // The yaw comes from the two positions and pitch and roll are set to 0, so the bot
                // looks level in the player's direction even when he stands higher or lower.
                const float yaw = YawTowards(bot_position, player_position);
                faced = players->SetViewAngles(bot, {0.0f, yaw, 0.0f}, error);
            }
            if (faced) {
                std::string ignored;
                // The results are dropped because the bot already faces the player, and a failed
                // stop should not turn that into a failure. Velocity and base velocity are cleared
                // separately since the engine keeps them apart: clearing one leaves the push of
                // the other.
                static_cast<void>(players->SetVelocity(bot_identity, {0.0f, 0.0f, 0.0f}, ignored));
                static_cast<void>(players->ClearBaseVelocity(bot_identity, ignored));
                static_cast<void>(players->SetMoveType(bot_identity, kDuelWalkMoveType, ignored));
                LogEvent("duel-face-player", kDuelStartReason);
            } else {
                LogEvent("duel-face-player-failed", error);
            }
        }
    }
    // 2. The path's weapon in hand.
    std::optional<std::int32_t> weapon;
    {
        std::string error;
        // `weapon` stays empty when the selection fails or no prepared bot is held, and that also
        // switches off the confirmation a tick later. A refusal without a text is not logged.
        if (SelectPreparedBotWeapon(bot_identity, path, error)) {
            if (preparedBot_.has_value()) {
                weapon = preparedBot_->weaponHandle;
            }
        } else if (!error.empty()) {
            LogEvent("duel-weapon-select-warning", error);
        }
    }
    // 3. The difficulty's tree.
    if (std::string error; !ApplyBotAiProfile(error) && !error.empty()) {
        LogEvent("duel-ai-profile-warning", error);
    }
    // 4.
    SetBotShootingGate(true, kDuelStartReason);
    // 5. The weapon confirmed once more a tick later: the game may switch it back meanwhile.
    if (weapon.has_value() && path.movement == content::SniperPathMovement::kPoints) {
        // The task runs a tick later, when the round, the path or the prepared bot may have
        // changed. These copies are what it compares with the module's state then, so they have to
        // be taken now.
        const std::int32_t handle = *weapon;
        const std::uint64_t session = state_.sessionId;
        const std::uint64_t round = roundNumber_;
        const bool has_path = hasActivePath_;
        const std::uint64_t path_index = activePathIndex_;
        std::uint64_t task = 0;
        try {
            task = scope_.TickTasks().ScheduleAfterTicksQueued(
                1, [this, bot, handle, session, round, has_path, path_index]() noexcept {
                    // Only for the duel that scheduled it: same session, round, path and bot,
                    // the round still running and the weapon still there.
                    players::PlayerService* const service = bindings_.players;
                    // The path index is compared only while there is an active path. Without one
                    // on either side the paths count as the same, whatever number the index still
                    // holds.
                    const bool same_path =
                        has_path == hasActivePath_ && (!has_path || path_index == activePathIndex_);
                    // The bot is compared by slot and session id together, so another bot that has
                    // taken the same slot within that tick does not have this weapon selected for
                    // it.
                    if (!state_.active || state_.roundState != SniperRoundState::kActive ||
                        state_.sessionId != session || roundNumber_ != round || !same_path ||
                        service == nullptr || !hasTrainingBot_ ||
                        players::PlayerRef{trainingBot_.slot, trainingBot_.sessionId} != bot ||
                        !service->LookupEntity(handle)) {
                        return;
                    }
                    std::string error;
                    if (service->SelectWeapon(players::IdentityOf(bot), handle, error)) {
                        LogEvent("point-duel-weapon-confirmed", "cached-handle");
                        return;
                    }
                    LogEvent("point-duel-weapon-confirm-failed",
                             error.empty() ? std::string_view("select-failed")
                                           : std::string_view(error));
                });
        } catch (const std::bad_alloc&) {
            task = 0;
        }
        // A task id of 0 means nothing was scheduled, and running out of memory is turned into the
        // same value above. The duel then goes on with the first selection alone.
        if (task == 0) {
            LogEvent("point-duel-weapon-confirm-failed", "schedule");
        }
    }
    // 6.
    AnnounceDuelStart(owner, path, kDuelStartReason);
}

void SniperModule::AnnounceDuelStart(const players::PlayerRef& player,
                                     const content::SniperPath& path,
                                     std::string_view reason) noexcept {
    // 1 to 6. Out of memory, the texts are missed; the duel runs all the same.
    try {
        const std::string locale = ResolveLocale(payload_);
        i18n::Localizer* const localizer = bindings_.localizer;
        std::string scenario;
        // The name is looked for in three places: the active scenario, then the name kept in the
        // state, then the translated module title. An empty name counts as missing, so the player
        // does not see a gap in the text.
        if (const content::SniperScenario* active = ActiveScenario();
            active != nullptr && !active->name.empty()) {
            scenario = active->name;
        } else if (!state_.scenarioName.empty()) {
            scenario = state_.scenarioName;
        } else {
            scenario = i18n::TranslateOrFallback(localizer, locale, kModuleTitleText.key,
                                                 kModuleTitleText.fallback);
        }
        const std::string target = !path.name.empty()         ? path.name
                                   : !state_.pathName.empty() ? state_.pathName
                                                              : std::string(kDuelTargetFallback);
        // A negative slot has no screen to write to, so the centre text is left out while the
        // progress message below is still published.
        if (player.slot >= 0) {
            std::string centre = SniperReadyTitle(localizer, locale, &path, scenario);
            centre += kDuelLineSeparator;
            centre += i18n::TranslateOrFallback(localizer, locale, kDuelStartedHudText.key,
                                                kDuelStartedHudText.fallback);
            SendCenterText(player.slot, centre);
        }
        // The order is part of the template's contract: the scenario is its first argument and the
        // target its second. The entries are views, so both strings must live until the formatting
        // is done.
        const std::array<std::string_view, 2> args = {scenario, target};
        PublishProgress(kDuelStartedProgress,
                        training::FormatLocalizedTemplate(localizer, locale, kDuelStartedText.key,
                                                          args, kDuelStartedText.fallback));
    } catch (const std::bad_alloc&) {
    }
    // 7.
    LogEvent(path.movement == content::SniperPathMovement::kReplay ? "replay-duel-started"
                                                                   : "duel-started",
             reason);
}

}  // namespace vorelix::sniper
