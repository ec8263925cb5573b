// Kicking manual bots: the one the player aims at (a line from his eyes must reach that bot
// before anything solid; buy zones and triggers do not count), every bot, and the clean-up of
// all manual bot state at ".kickall" and at the module's Stop.

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/trace/trace_filter.h"
#include "engine/trace/trace_service.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/tools/nades_math.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_provisioning_service.h"

namespace vorelix::nades {
namespace {

// Removes manual nades bots, either the one under the player's crosshair or all of them. The aimed
// path collects the living manual bots, runs one trace that stops only at them and a second that
// other solid things stop, and kicks the bot if nothing solid lies nearer. Only after a successful
// kick does it drop that bot's label and binding and lower the quota. The kick-all path counts the
// bots for its reply, stops replay activity and calls the cleanup, which empties the bindings,
// labels, requests and candidates that adding and placing bots also work on.
constexpr std::string_view kNoAimedBotKey = "nades.chat.noAimedBot";
constexpr std::string_view kNoAimedBotText = "[Nades] You are not aiming at a removable nades bot.";
constexpr std::string_view kKickRequestedKey = "nades.chat.kickBotRequested";
constexpr std::string_view kKickRequestedText = "[Nades] Requested kicking bot: [yellow]{0}[/].";
constexpr std::string_view kKickFailedKey = "nades.chat.kickBotFailed";
constexpr std::string_view kKickFailedText = "[Nades] Failed to kick bot: [yellow]{0}[/].";
constexpr std::string_view kKickAllKey = "nades.chat.kickAllBotsRequested";
constexpr std::string_view kKickAllText = "[Nades] Requested kicking all bots (currently {0}).";

constexpr std::string_view kRefreshFailedText = "Nades targeted bot kick player refresh failed.";
constexpr std::string_view kKickFailedErrorText = "Nades targeted bot kick failed.";
constexpr std::string_view kCandidatesFailedText =
    "Nades targeted bot kick candidate allocation failed.";
constexpr std::string_view kCleanupFailedText = "Nades bot cleanup failed.";

// Both traces use this length, so a bot farther along the view line is not found.
constexpr float kKickReach = 8192.0F;
// The quota is applied again after 1, 4 and 20 frames of 16 ms.
constexpr std::int64_t kQuotaRefreshNs[] = {16'000'000, 64'000'000, 320'000'000};
constexpr std::string_view kIgnoredClasses[] = {"func_buyzone", "trigger_multiple"};

// One manual bot the aim may hit.
struct KickCandidate {
    players::PlayerRef bot;
    // Both handles start at -1, which LookupLive treats as no entity.
    std::int32_t pawn = -1;
    std::int32_t controller = -1;
};

// "BASE candidates=N[ EXTRA][ allowed=M]".
std::string KickDetail(std::string_view base, std::size_t candidates, std::string_view extra,
                       std::optional<std::size_t> allowed) {
    std::string detail(base);
    detail.append(" candidates=").append(std::to_string(candidates));
    if (!extra.empty()) {
        detail.append(" ").append(extra);
    }
    // A count of 0 is still printed, and only nullopt leaves the field out. For example, base
    // "engine-trace-failed", 2 candidates, extra "bad ray" and 4 allowed give "engine-trace-failed
    // candidates=2 bad ray allowed=4".
    if (allowed.has_value()) {
        detail.append(" allowed=").append(std::to_string(*allowed));
    }
    return detail;
}

// A negative handle means none was read, so it gives null without asking the entity system.
void* LookupLive(const entities::EntitySystem& entities, std::int32_t handle) noexcept {
    return handle < 0 ? nullptr
                      : entities.LookupHandle(static_cast<entities::EntityHandle>(handle));
}

}  // namespace

void ManualNadesBots::ReplyNoAimedBot(const players::PlayerRef& player) noexcept {
    Reply(player, Text(kNoAimedBotKey, kNoAimedBotText));
}

// KickAimed builds vectors and strings and may throw, while this entry point is noexcept. Running
// out of memory is caught here and answered like a missed aim; any other exception type would end
// the process.
void ManualNadesBots::KickAimedNadesBot(const players::PlayerRef& player) noexcept {
    try {
        KickAimed(player);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(ctx_.status.playerError, kCandidatesFailedText);
        ReplyNoAimedBot(player);
        LogBotEvent("nades-targeted-kick-candidates-failed", kCandidatesFailedText, player.slot,
                    -1);
    }
}

// Each check that fails replies to the player and returns, and before the kick in step 17 these
// steps edit neither labels_ nor bindings_. A new check that can refuse therefore belongs above
// that step.
void ManualNadesBots::KickAimed(const players::PlayerRef& player) {
    players::PlayerService* players = ctx_.bindings.players;
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    const auto refuse = [&](std::string_view event, std::string_view detail) {
        ReplyNoAimedBot(player);
        if (!event.empty()) {
            LogBotEvent(event, detail, player.slot, -1);
        }
    };
    // 1. Readiness.
    std::string error;
    {
        bool alive = false;
        players::PlayerEntities own;
        // The order matters: the service pointer is tested before its first use, and the entity
        // system before the lookup of the pawn that ResolvePlayerEntities filled in.
        if (!ctx_.status.active || players == nullptr || players->IsBot(player) ||
            !players->IsAlive(player, alive, error) || !alive ||
            !players->ResolvePlayerEntities(players::IdentityOf(player),
                                            players::PlayerEntityMode::kPawn, own, error) ||
            entity_system == nullptr || LookupLive(*entity_system, own.pawnHandle) == nullptr) {
            refuse("nades-targeted-kick-rejected", "player-not-ready");
            return;
        }
    }
    // 2. Refresh.
    error.clear();
    // Reads the shared error text at the moment it is called. Branches that fail without a text of
    // their own clear the variable first, so the general text is stored and not a leftover from an
    // earlier call.
    const auto refresh_failed = [&] {
        runtime::AssignErrorView(ctx_.status.playerError,
                                 error.empty() ? kRefreshFailedText : std::string_view(error));
        refuse("nades-targeted-kick-player-refresh-failed", ctx_.status.playerError);
    };
    // The reference handed in may be out of date, so the player is resolved again by identity and
    // the later reads of his state go through the new reference.
    const std::optional<players::PlayerRef> fresh =
        players->ResolvePlayerObject(players::IdentityOf(player), error);
    if (!fresh.has_value()) {
        refresh_failed();
        return;
    }
    std::int32_t own_pawn = -1;
    std::int32_t own_controller = -1;
    {
        bool alive = false;
        void* controller = nullptr;
        if (players->IsBot(*fresh)) {
            error.clear();
            refresh_failed();
            return;
        }
        if (!players->IsAlive(*fresh, alive, error) || !alive ||
            !players->GetPawnHandle(*fresh, own_pawn, error)) {
            refresh_failed();
            return;
        }
        if (LookupLive(*entity_system, own_pawn) == nullptr) {
            error.clear();
            refresh_failed();
            return;
        }
        // Only the controller's handle is kept. The pointer is dropped, and step 8 looks the
        // entity up again right before the traces.
        if (!players->ResolveController(players::IdentityOf(*fresh), own_controller, controller,
                                        error)) {
            refresh_failed();
            return;
        }
    }
    // 3. Aim.
    players::PlayerVector view{};
    if (!players->GetViewAngles(*fresh, view, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        refuse("nades-targeted-kick-view-angle-failed", ctx_.status.playerError);
        return;
    }
    // 4. Players.
    std::vector<players::PlayerRef> listed;
    if (!players->ListPlayers(listed, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        refuse("nades-targeted-kick-enumerate-failed", ctx_.status.playerError);
        return;
    }
    // 5. The manual bots the line may hit.
    std::vector<KickCandidate> candidates;
    for (const players::PlayerRef& entry : listed) {
        // A bot without a manual binding is no candidate, so the aim trace passes through it, yet
        // it can still block the second trace if it is solid.
        if (players->IsHuman(entry) || !players::IsPlayerSlot(entry.slot) ||
            entry.slot == player.slot || FindManualBot(entry) == nullptr) {
            continue;
        }
        // Errors for a single bot are dropped: a bot that cannot be read is left out and the
        // others stay in play.
        std::string ignored;
        bool alive = false;
        KickCandidate candidate{entry};
        void* controller = nullptr;
        // The candidate is kept only when the whole chain succeeds, so each entry in the list has
        // had both its handles read.
        if (players->IsAlive(entry, alive, ignored) && alive &&
            players->GetPawnHandle(entry, candidate.pawn, ignored) &&
            players->LookupEntity(candidate.pawn) &&
            players->ResolveController(players::IdentityOf(entry), candidate.controller, controller,
                                       ignored)) {
            candidates.push_back(candidate);
        }
    }
    // 6. Eyes.
    players::PlayerVector eyes{};
    if (!players->GetEyePosition(*fresh, eyes, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        ReplyNoAimedBot(player);
        return;
    }
    // 7.
    engine::TraceService* trace = ctx_.bindings.trace;
    // Having no candidate is an ordinary miss, so it gets the reply but no log entry, and no trace
    // is run.
    if (candidates.empty() || trace == nullptr || !trace->IsReady()) {
        ReplyNoAimedBot(player);
        return;
    }
    const auto unavailable = [&](std::string_view base, std::string_view extra,
                                 std::size_t allowed) {
        refuse("nades-targeted-kick-trace-unavailable",
               KickDetail(base, candidates.size(), extra, allowed));
    };
    // 8. The player's own entities.
    void* const pawn_entity = LookupLive(*entity_system, own_pawn);
    void* const controller_entity = LookupLive(*entity_system, own_controller);
    // The pawn is required because the line starts at its eyes and would otherwise begin inside an
    // entity that is not ignored. The controller may be null and is passed on as it is.
    if (pawn_entity == nullptr) {
        unavailable("ignored-pawn-unresolved", "", 0);
        return;
    }
    // 9. The entities the aim may stop at.
    std::vector<const void*> allowed;
    // Pawn and controller are both listed, so a hit on either one counts for the bot. Two bots
    // give up to four pointers, and handles that no longer resolve are skipped.
    for (const KickCandidate& candidate : candidates) {
        for (const std::int32_t handle : {candidate.pawn, candidate.controller}) {
            if (void* entity = LookupLive(*entity_system, handle); entity != nullptr) {
                allowed.push_back(entity);
            }
        }
    }
    if (allowed.empty()) {
        unavailable("engine-allowed-entities-unresolved", "", 0);
        return;
    }
    // 10. The line.
    const std::array<float, 3> forward = AnglesToForward(view[0], view[1]);
    const engine::TraceVector start = eyes;
    // With the eyes at (100, 0, 64) and a forward vector of (1, 0, 0), the line ends at (8292, 0,
    // 64).
    const engine::TraceVector end = {start[0] + kKickReach * forward[0],
                                     start[1] + kKickReach * forward[1],
                                     start[2] + kKickReach * forward[2]};
    // 11. The aim trace: only the manual bots stop it.
    engine::TraceOptions aim_options;
    aim_options.ignoreFirst = pawn_entity;
    aim_options.ignoreSecond = controller_entity;
    aim_options.only = allowed;
    aim_options.onlyListed = true;
    engine::TraceResult aim;
    if (!trace->TraceLine(start, end, engine::TraceRay::Line({}), aim_options, aim, error)) {
        unavailable("engine-trace-failed", error, allowed.size());
        return;
    }
    // 12. The bot it reached.
    if (!aim.hitEntity || !aim.hitHandle.found) {
        ReplyNoAimedBot(player);
        return;
    }
    // Leads from the entity that was hit back to its candidate. The lookup is repeated so that a
    // handle whose entity has gone since the list was built cannot match.
    const auto hit = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
        const auto is_hit = [&](std::int32_t handle) {
            return LookupLive(*entity_system, handle) != nullptr &&
                   static_cast<entities::EntityHandle>(handle) == aim.hitHandle.handle;
        };
        return is_hit(c.pawn) || is_hit(c.controller);
    });
    if (hit == candidates.end()) {
        ReplyNoAimedBot(player);
        return;
    }
    // 13. The occlusion trace: anything solid but the two of them, buy zones and triggers.
    void* const bot_pawn = entity_system->Resolve(static_cast<entities::EntityHandle>(hit->pawn));
    void* const bot_controller =
        entity_system->Resolve(static_cast<entities::EntityHandle>(hit->controller));
    std::vector<const void*> ignored;
    // The target itself is ignored too, so the second trace reports the nearest other obstacle on
    // the line, whether it lies before or behind the bot.
    for (void* entity : {pawn_entity, controller_entity, bot_pawn, bot_controller}) {
        if (entity != nullptr) {
            ignored.push_back(entity);
        }
    }
    engine::TraceOptions occlusion_options;
    occlusion_options.ignoreFirst = pawn_entity;
    occlusion_options.ignoreSecond = bot_pawn;
    occlusion_options.ignore = ignored;
    occlusion_options.excludedNames = kIgnoredClasses;
    occlusion_options.solidOnly = true;
    engine::TraceResult occlusion;
    if (!trace->TraceLine(start, end, engine::TraceRay::Line({}), occlusion_options, occlusion,
                          error)) {
        unavailable("engine-occlusion-trace-failed", error, ignored.size());
        return;
    }
    // 14.
    if (occlusion.hit && aim.fraction > occlusion.fraction) {
        ReplyNoAimedBot(player);
        return;
    }
    // 15. The target is still a listed, bound bot.
    const players::PlayerRef target = hit->bot;
    // This searches the list taken in step 4, not a new one, but asks again whether the entry is a
    // bot. The binding is looked up anew as well.
    const auto listed_target = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) {
        return players->IsBot(entry) && entry == target;
    });
    const ManualNadesBotBinding* binding =
        listed_target != listed.end() ? FindManualBot(target) : nullptr;
    if (binding == nullptr) {
        ReplyNoAimedBot(player);
        LogBotEvent("nades-targeted-kick-stale-hit",
                    KickDetail("active-binding-missing", candidates.size(), "", std::nullopt),
                    listed_target != listed.end() ? target.slot : -1, -1);
        return;
    }
    // 16. The bots that stay.
    std::size_t connected = 0;
    // Counts each valid bot, manual or not, because the quota applies to the whole server. It runs
    // before the kick, so the target is normally among them and is taken off below.
    for (const players::PlayerRef& entry : listed) {
        void* entry_pawn = nullptr;
        bool valid = false;
        std::string unused;
        if (players->IsBot(entry) &&
            players->CheckPlayerValidity(players::IdentityOf(entry), entry_pawn, valid, unused) &&
            valid) {
            ++connected;
        }
    }
    // The test keeps an unsigned 0 from wrapping round when 1 is subtracted. Three valid bots
    // leave 2.
    const int remaining = connected > 0 ? static_cast<int>(connected - 1) : 0;
    // 17.
    const std::string name = binding->name;
    std::string kick_error;
    const std::string_view arguments[] = {name};
    // A failed kick returns before any state is dropped, so the bot keeps its label and binding
    // and can be aimed at again.
    if (!bots_.KickBot(players::IdentityOf(target), kick_error).ok) {
        runtime::AssignErrorView(ctx_.status.playerError, kick_error.empty()
                                                              ? kKickFailedErrorText
                                                              : std::string_view(kick_error));
        Reply(player, Text(kKickFailedKey, kKickFailedText, arguments));
        LogBotEvent("nades-targeted-kick-failed", ctx_.status.playerError, target.slot, -1);
        return;
    }
    // 18.
    RemoveManualBotLabel(target);
    // The binding pointer must not be used after this line.
    std::erase_if(bindings_,
                  [&](const ManualNadesBotBinding& entry) { return entry.bot == target; });
    // With the old quota still in force, the server could fill the freed place with a new bot.
    ApplyManualBotQuota(remaining);
    // The number is captured by value, so the later runs apply the count worked out above and do
    // not count again.
    for (const std::int64_t delay : kQuotaRefreshNs) {
        ctx_.scope.WallTasks().ScheduleAfter(delay,
                                             [this, remaining] { ApplyManualBotQuota(remaining); });
    }
    Reply(player, Text(kKickRequestedKey, kKickRequestedText, arguments));
}

void ManualNadesBots::KickAllNadesBots(const players::PlayerRef& player) noexcept {
    // Counted before the cleanup, since the bots may be gone afterwards. The number covers all
    // listed bots, not just the manual ones, and stays 0 when they cannot be listed.
    std::size_t count = 0;
    if (players::PlayerService* players = ctx_.bindings.players; players != nullptr) {
        try {
            std::vector<players::PlayerRef> bots;
            std::string ignored;
            if (players->ListBots(bots, ignored)) {
                count = bots.size();
            }
        } catch (const std::bad_alloc&) {
            count = 0;
        }
    }
    // Replay activity ends first, so it is not still running when the bots are kicked.
    host_.StopAllReplayActivity("kickall", false);
    CleanupAllManualBots(true, "kickall");
    try {
        const std::string text = std::to_string(count);
        const std::string_view arguments[] = {text};
        Reply(player, Text(kKickAllKey, kKickAllText, arguments));
    } catch (const std::bad_alloc&) {
        // No reply.
    }
}

// With kick_all false the bots stay on the server and only the state kept here is forgotten. A
// failed kick is logged and does not stop the rest of the cleanup.
void ManualNadesBots::CleanupAllManualBots(bool kick_all, std::string_view reason) noexcept {
    // The quota goes to 0 before the kick, so that the server has no reason to replace the bots
    // that leave.
    ApplyManualBotQuota(0);
    if (kick_all && bots_.IsPlayerServiceReady()) {
        std::string error;
        if (!bots_.KickAllBots(error).ok) {
            runtime::AssignErrorView(ctx_.status.playerError,
                                     error.empty() ? kCleanupFailedText : std::string_view(error));
            LogBotEvent("nades-manual-bot-cleanup-all", ctx_.status.playerError, -1, -1);
        }
    }
    // Scan, claim and issue tasks that are already queued find no request and return. The flag is
    // reset along with the lists, because SchedulePendingManualNadesBotIssue refuses to schedule
    // while it is set.
    requests_.clear();
    candidates_.clear();
    issueScheduled_ = false;
    // The tokens in labels_ are what the markers are removed by, so this loop has to run before
    // the list is cleared.
    for (ManualNadesBotLabel& label : labels_) {
        std::string ignored;
        static_cast<void>(markers_.RemoveMarkerToken(label.label, ignored));
    }
    labels_.clear();
    bindings_.clear();
    if (training::TrainingBotAiProfileService* ai = ctx_.bindings.aiProfile; ai != nullptr) {
        // The owner text has to match kBotAiOwner, under which ConfigureManualBot applies the
        // profile.
        static_cast<void>(ai->Clear("Nades", reason));
    }
}

}  // namespace vorelix::nades
