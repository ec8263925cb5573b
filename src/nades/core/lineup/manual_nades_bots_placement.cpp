// The manual bot placement: the claimed bot named, stripped to a knife, put where its requester
// stood facing his way, bound and labelled with its number; the server-wide bot settings and
// quota; the owner's damage and blindness reports.

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/server/engine_service.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/tools/pose_commands.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::nades {
namespace {

// Turns a claimed request into a bot that stands ready at the requested spot. RunPlacement checks
// that the bot is valid, on the wanted team and alive, then calls PlaceManualBot; if anything is
// not ready yet, it schedules another pass until the attempts run out. PlaceManualBot equips,
// moves and turns the bot, records it in bindings_, and then sets label, message and quota. A
// respawned bot takes the same path with a request rebuilt from its binding and without the
// message. The damage and blindness reports use the binding to find the owner to tell.
constexpr std::string_view kBotAddedKey = "nades.chat.botAdded";
constexpr std::string_view kBotAddedText = "[Nades] Added a {0} bot at your current position: {1}.";
constexpr std::string_view kPlacementNotReadyKey = "nades.chat.botNotReady";
constexpr std::string_view kPlacementNotReadyText = "[Nades] Bot did not spawn in time.";
constexpr std::string_view kBotInvalidKey = "nades.chat.botInvalid";
constexpr std::string_view kBotInvalidText = "[Nades] Bot became invalid before it could be added.";
constexpr std::string_view kBotDamagedKey = "nades.chat.botDamaged";
constexpr std::string_view kBotDamagedText = "[Nades] {0} took {1} damage; {2} HP remaining.";
constexpr std::string_view kBotBlindedKey = "nades.chat.botBlinded";
constexpr std::string_view kBotBlindedText = "[Nades] {0} was blinded for {1}s.";

constexpr std::string_view kBindingAllocationFailedText =
    "Nades manual bot binding allocation failed.";
constexpr std::string_view kLabelTrackingFailedText =
    "Nades manual bot label tracking allocation failed.";
constexpr std::string_view kLabelCreationFailedText = "Nades manual bot label creation failed.";

constexpr std::string_view kBotAiOwner = "Nades";
constexpr std::string_view kBotAiTree = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
// These settings act on the whole server, so bots that were not added here are affected as well.
constexpr std::string_view kBotServerCommands[] = {"bot_zombie 0", "bot_stop 1",
                                                   "bot_dont_shoot 1"};

// Knife only, full health and armour, and move type 2.
constexpr std::uint8_t kBotMoveType = 2;
// Set before and again after the move in PlaceManualBot, so a value changed by the placement does
// not stay.
constexpr std::uint8_t kBotCollisionGroup = 5;
constexpr std::int32_t kMaxBotQuota = 64;
constexpr float kLabelHeight = 80.0F;

}  // namespace

// The work is put off by kPassTicks, so the task owns all it needs: the request is moved in, and
// the reason is copied because the view may not outlive this call.
void ManualNadesBots::ScheduleManualNadesBotPlacement(const players::PlayerRef& bot,
                                                      ManualNadesBotRequest request,
                                                      unsigned attempt, std::string_view reason,
                                                      bool announce) noexcept {
    try {
        ctx_.scope.TickTasks().ScheduleAfterTicksQueued(
            kPassTicks,
            [this, bot, request = std::move(request), attempt, captured = std::string(reason),
             announce] { RunPlacement(bot, request, attempt, captured, announce); });
    } catch (...) {
        // The bot stays unplaced; its request is served.
    }
}

void ManualNadesBots::RunPlacement(const players::PlayerRef& bot,
                                   const ManualNadesBotRequest& request, unsigned attempt,
                                   std::string_view reason, bool announce) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr) {
        return;
    }
    std::string error;
    // Ticks have passed since this was scheduled, so the bot may have left. In that case its label
    // goes, the requester is told and no further pass is scheduled.
    const std::optional<players::PlayerRef> resolved = ResolveValidBot(*players, bot, error);
    if (!resolved.has_value()) {
        RemoveManualBotLabel(bot);
        NotifyManualBotRequestFailed(request, Text(kBotInvalidKey, kBotInvalidText));
        return;
    }
    // Attempts count from 0, so a kLastAttempt of n allows n + 1 passes.
    const bool last = attempt >= static_cast<unsigned>(kLastAttempt);
    std::uint8_t team = 0;
    // There are three outcomes: the right team and alive leads to the placement, the right team
    // but dead just waits for the next pass, and a wrong or unreadable team asks for a switch.
    if (players->GetTeam(*resolved, team, error) && team == request.team) {
        bool alive = false;
        if (players->IsAlive(*resolved, alive, error) && alive) {
            std::string place_error;
            if (PlaceManualBot(*resolved, request, announce, place_error)) {
                return;
            }
            if (last) {
                NotifyManualBotRequestFailed(request,
                                             Text(kPlacementNotReadyKey, kPlacementNotReadyText));
                LogBotEvent("nades-manual-bot-place-failed", place_error, bot.slot, -1);
                return;
            }
            // Placing again from the start is fine, since the steps set values instead of adding
            // to them and an existing binding is replaced.
            ScheduleManualNadesBotPlacement(bot, request, attempt + 1, reason, announce);
            return;
        }
    } else {
        // The result is ignored because the next pass reads the team again and shows whether the
        // switch took effect.
        static_cast<void>(bots_.SwitchTeam(players::IdentityOf(*resolved),
                                           static_cast<players::PlayerTeam>(request.team), error));
    }
    if (last) {
        NotifyManualBotRequestFailed(request, Text(kPlacementNotReadyKey, kPlacementNotReadyText));
        return;
    }
    ScheduleManualNadesBotPlacement(bot, request, attempt + 1, reason, announce);
}

// Returns true only once the bot is equipped, moved, turned and bound. A failure before the
// binding step leaves bindings_ as it was, though the bot may already carry some of the changes,
// which a retry sets again.
bool ManualNadesBots::PlaceManualBot(const players::PlayerRef& bot,
                                     const ManualNadesBotRequest& request, bool announce,
                                     std::string& error) noexcept {
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return false;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    ApplyManualBotName(bot, request);

    training::TrainingBotEquipment equipment;
    equipment.health = 100;
    equipment.armor = 100;
    equipment.helmet = true;
    equipment.applyVitals = true;
    equipment.removeWeapons = true;
    equipment.weaponClass = "weapon_knife";
    equipment.selectWeapon = true;
    equipment.applyMoveType = true;
    equipment.moveType = kBotMoveType;
    // A bot that cannot be equipped is not moved, because the function returns before the
    // placement.
    if (!bots_.EquipBot(identity, equipment, error).ok ||
        !players->SetCollisionGroup(identity, kBotCollisionGroup, error)) {
        return false;
    }
    training::TrainingBotPlacement placement;
    placement.position = request.position;
    // For a new request these angles hold only the yaw, which keeps the body upright. The pitch
    // reaches the bot through the view angles set afterwards.
    placement.angles = request.placementAngles;
    placement.applyMoveType = true;
    placement.moveType = kBotMoveType;
    placement.withVelocity = true;
    if (!bots_.PlaceBot(identity, placement, error).ok ||
        !players->SetCollisionGroup(identity, kBotCollisionGroup, error) ||
        !players->SetViewAngles(bot, request.viewAngles, error)) {
        return false;
    }
    {
        std::string ignored;
        // The view is also sent as a client command. Its result is ignored, since the view angles
        // have already been set above.
        const std::string setang = FormatSetangCommand(request.viewAngles[0], request.viewAngles[1],
                                                       request.viewAngles[2]);
        static_cast<void>(players->ExecuteClientCommand(identity, setang, ignored));
    }
    ManualNadesBotBinding* binding = nullptr;
    try {
        // A bot that respawned is already bound. Replacing its entry keeps one binding per bot, so
        // the size of bindings_ can serve as the number of manual bots.
        const auto found =
            std::find_if(bindings_.begin(), bindings_.end(),
                         [&](const ManualNadesBotBinding& entry) { return entry.bot == bot; });
        // The values follow the order in which the struct declares its fields. The new entry is
        // complete before the old one is touched, so running out of memory while copying the name
        // leaves the old binding whole.
        ManualNadesBotBinding fresh{bot,
                                    request.requester,
                                    request.team,
                                    request.position,
                                    request.placementAngles,
                                    request.viewAngles,
                                    request.number,
                                    request.name};
        if (found != bindings_.end()) {
            *found = std::move(fresh);
            // Points into bindings_ and holds only until that container changes. The calls between
            // here and the last use leave it alone, and a new call added there has to do so too.
            binding = &*found;
        } else {
            binding = &bindings_.emplace_back(std::move(fresh));
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kBindingAllocationFailedText);
        return false;
    }
    ConfigureManualBot("after-manual-bot-place");
    // Named a second time in case the steps in between changed the name. A failure is logged but
    // does not undo the placement.
    ApplyManualBotName(bot, request);
    CreateManualBotLabel(bot, request);
    // Off for a respawn, so the owner hears about a bot once and not after each of its deaths.
    if (announce) {
        // Team 3 is shown as CT and any other value as T.
        const std::string_view side = request.team == 3 ? "CT" : "T";
        const std::string_view arguments[] = {side, binding->name};
        NotifyManualBotOwner(*binding, Text(kBotAddedKey, kBotAddedText, arguments));
    }
    // The limit is applied before the cast to int. Three bound bots give a quota of 3, and a
    // respawn among them leaves it at 3.
    ApplyManualBotQuota(static_cast<int>(std::min<std::size_t>(bindings_.size(), kMaxBotQuota)));
    return true;
}

void ManualNadesBots::ApplyManualBotName(const players::PlayerRef& bot,
                                         const ManualNadesBotRequest& request) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return;
    }
    std::string error;
    if (!players->SetPlayerName(players::IdentityOf(bot), request.name, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        LogBotEvent("nades-manual-bot-name-failed", error, bot.slot, -1);
    }
}

// Runs before a bot is requested and again after each placement, so both the commands and the
// profile must bear being repeated. Without the engine service the AI profile is not applied
// either.
void ManualNadesBots::ConfigureManualBot(std::string_view reason) noexcept {
    const engine::EngineService* engine = ctx_.bindings.engine;
    if (engine == nullptr) {
        return;
    }
    for (const std::string_view command : kBotServerCommands) {
        std::string ignored;
        static_cast<void>(engine->ExecuteCommand(command, ignored));
    }
    if (training::TrainingBotAiProfileService* ai = ctx_.bindings.aiProfile; ai != nullptr) {
        std::string ignored;
        static_cast<void>(ai->Apply(kBotAiOwner, kBotAiTree, reason, ignored));
    }
}

void ManualNadesBots::ApplyManualBotQuota(int count) noexcept {
    const engine::EngineService* engine = ctx_.bindings.engine;
    if (engine == nullptr) {
        return;
    }
    // Clamped while still signed, because a negative count would turn into a huge unsigned one. So
    // -3 becomes 0, and 70 becomes 64.
    const auto clamped = static_cast<std::uint64_t>(std::clamp(count, 0, kMaxBotQuota));
    std::string ignored;
    // The fill variant needs the player service. Without it, the plain quota call is used.
    if (players::PlayerService* players = ctx_.bindings.players; players != nullptr) {
        std::uint64_t applied = 0;
        static_cast<void>(
            training::ApplyBotQuotaFill(*engine, *players, clamped, applied, ignored));
    } else {
        static_cast<void>(training::ApplyBotQuota(*engine, clamped, ignored));
    }
}

void ManualNadesBots::CreateManualBotLabel(const players::PlayerRef& bot,
                                           const ManualNadesBotRequest& request) noexcept {
    if (!ctx_.status.active || !players::IsPlayerSlot(bot.slot)) {
        return;
    }
    // Any earlier label goes first, so a bot placed again after a respawn does not end up with
    // two.
    RemoveManualBotLabel(bot);
    std::string error;
    std::optional<entities::EntityToken> token;
    try {
        const std::string text = std::to_string(request.number);
        NadesWorldTextLabelRequest label;
        label.text = text;
        // The text hangs above the requested position and not the bot's current one: a height of
        // 64 puts it at 144.
        label.position = {request.position[0], request.position[1],
                          request.position[2] + kLabelHeight};
        label.angles = {0.0F, 0.0F, 90.0F};
        label.worldUnitsPerPixel = 0.16F;
        label.fontSize = 80.0F;
        label.color = {80, 255, 120, 255};
        label.justifyHorizontal = 1;
        label.justifyVertical = 1;
        label.reorientMode = 1;
        token = markers_.CreateWorldTextLabel(kLabelOwner, label, error);
    } catch (const std::bad_alloc&) {
        // Cleared so that the general creation text is reported below and not a partial one.
        error.clear();
    }
    if (!token.has_value()) {
        runtime::AssignErrorView(ctx_.status.markerStatus, error.empty() ? kLabelCreationFailedText
                                                                         : std::string_view(error));
        LogBotEvent("nades-manual-bot-label-create-failed", ctx_.status.markerStatus, bot.slot, -1);
        return;
    }
    ManualNadesBotLabel entry{bot, std::move(*token)};
    try {
        // If memory runs out, the allocation fails before the entry is moved, so it still holds
        // its token. The marker is then removed through that token; otherwise the text would stay
        // in the world with nothing left to remove it by.
        labels_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        std::string ignored;
        static_cast<void>(markers_.RemoveMarkerToken(entry.label, ignored));
        runtime::AssignErrorView(ctx_.status.markerStatus, kLabelTrackingFailedText);
        LogBotEvent("nades-manual-bot-label-track-failed", kLabelTrackingFailedText, bot.slot, -1);
    }
}

void ManualNadesBots::RemoveManualBotLabel(const players::PlayerRef& bot) noexcept {
    const auto found =
        std::find_if(labels_.begin(), labels_.end(),
                     [&](const ManualNadesBotLabel& label) { return label.bot == bot; });
    if (found == labels_.end()) {
        return;
    }
    std::string ignored;
    // The token belongs to the list entry, so the marker is removed before the entry is erased.
    // The entry goes even if the removal fails.
    static_cast<void>(markers_.RemoveMarkerToken(found->label, ignored));
    labels_.erase(found);
}

void ManualNadesBots::ReportManualBotHurt(const events::PlayerHurtEvent& event) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || event.healthDamage <= 0 || players == nullptr) {
        return;
    }
    // Null means the slot does not lead to a manual bot, and such an event is passed over without
    // a message.
    const ManualNadesBotBinding* binding = FindEventBot(*players, event.playerSlot);
    if (binding == nullptr) {
        return;
    }
    try {
        const std::string damage = std::to_string(event.healthDamage);
        // Health below 1 is shown as 0, so a hit that leaves -12 reads as "0 HP remaining".
        const std::string health = std::to_string(event.health < 1 ? 0 : event.health);
        const std::string_view arguments[] = {binding->name, damage, health};
        NotifyManualBotOwner(*binding, Text(kBotDamagedKey, kBotDamagedText, arguments));
    } catch (const std::bad_alloc&) {
        // No report.
    }
}

void ManualNadesBots::ReportManualBotBlinded(const events::PlayerBlindEvent& event) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    // Written as a negated comparison so that a value that is not a number is refused along with
    // zero and negative ones.
    if (!ctx_.status.active || !(event.blindDuration > 0.0F) || players == nullptr) {
        return;
    }
    const ManualNadesBotBinding* binding = FindEventBot(*players, event.playerSlot);
    if (binding == nullptr) {
        return;
    }
    char buffer[64];
    const int written =
        std::snprintf(buffer, sizeof(buffer), "%.2f", static_cast<double>(event.blindDuration));
    // A duration of 2.5 gives "2.50". The call returns a negative number on failure and the full
    // length when the text does not fit, and both cases fall back to "0.00".
    const std::string_view duration =
        written >= 1 && static_cast<std::size_t>(written) < sizeof(buffer)
            ? std::string_view(buffer, static_cast<std::size_t>(written))
            : std::string_view("0.00");
    const std::string_view arguments[] = {binding->name, duration};
    NotifyManualBotOwner(*binding, Text(kBotBlindedKey, kBotBlindedText, arguments));
}

}  // namespace vorelix::nades
