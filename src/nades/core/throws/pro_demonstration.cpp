#include "nades/core/throws/pro_demonstration.h"

#include <span>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_entities.h"
#include "players/player_service.h"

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
    return entity != nullptr &&
           players.ReadSchemaField(
               field_id, entity,
               std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(T)));
}

}  // namespace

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
    if (!players.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPawn, pawn, ignored) ||
        !ReadField(players, kMoveType, pawn.pawn, state.savedMoveType)) {
        return fail(kMoveTypeUnavailable);
    }
    if (!players.ResolvePlayerEntities(identity, players::PlayerEntityMode::kPawn, pawn, ignored) ||
        pawn.pawn == nullptr) {
        return fail(kCollisionGroupUnavailable);
    }
    void* collision = nullptr;
    if (!players.ResolveSchemaFieldAddress(kCollision, pawn.pawn, "Pawn collision", collision,
                                           error)) {
        return false;
    }
    if (!ReadField(players, kCollisionGroup, collision, state.savedCollisionGroup)) {
        return fail(kCollisionGroupUnavailable);
    }

    std::uint8_t team = 0;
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

    return players.GetActiveWeaponName(player, state.savedWeapon, error);
}

ProDemonstration::ProDemonstration(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   ReplayPlayback& playback) noexcept
    : ctx_(ctx), host_(host), playback_(playback) {}

void ProDemonstration::BeginProReplay(const players::PlayerRef&, int press_count) {
    if (press_count != 0) {
        ++startRequests_;
        lastStartMode_ = press_count;
    }
}

void ProDemonstration::RunProReplay() {}

void ProDemonstration::ParkDemonstrationOwner(const players::PlayerRef&) {}

void ProDemonstration::CaptureProReplayProjectile(const players::PlayerIdentity&, std::string_view,
                                                  std::uint64_t, int) {}

void ProDemonstration::SyncDemonstrationBotQuota() {}

void ProDemonstration::StopDemonstration(std::string_view) {}

bool ProDemonstration::CaptureDemonstrationOwner(const players::PlayerRef& player) {
    if (!state_.has_value() || state_->phase != DemonstrationPhase::kWaiting ||
        state_->ownerSaved) {
        return true;
    }
    // A player who has left the demonstrated lineup since is not captured; the demonstration
    // then runs into its own timeout.
    if (host_.GetSelectedLineupId(player) != state_->lineupId ||
        !host_.IsPlayerOnSelectedLineup(player)) {
        return false;
    }
    players::PlayerService* players = ctx_.bindings.players;
    DemonstrationOwnerVitals vitals;
    std::string error;
    if (players == nullptr ||
        !ReadDemonstrationOwnerState(*players, player, *state_, vitals, error)) {
        if (!error.empty()) {
            ctx_.messages.SendChatMessage(player.slot, error);
        }
        StopDemonstration("observer-state-unavailable");
        return false;
    }
    state_->ownerSaved = true;
    state_->savedHealth = vitals.health;
    state_->savedArmor = vitals.armor;
    state_->savedMoney = vitals.money;
    state_->savedHelmet = vitals.helmet;
    return true;
}

void ProDemonstration::RestoreDemonstrationOwner(bool) {}

std::optional<players::PlayerIdentity> ProDemonstration::Owner() const noexcept {
    if (!state_.has_value() || !state_->ownerParked) {
        return std::nullopt;
    }
    return players::IdentityOf(state_->owner);
}

bool ProDemonstration::OfferDemonstrationBot(const std::optional<players::PlayerRef>&,
                                             const players::PlayerIdentity&,
                                             const training::BotReplayRecording&,
                                             players::PlayerTeam,
                                             std::vector<players::PlayerRef>&) {
    return false;
}

std::optional<NadesDemonstrationPlaybackStart> ProDemonstration::DemonstrationPlaybackStart(
    const players::PlayerRef&) const {
    return std::nullopt;
}

void ProDemonstration::NoteDemonstrationPlayback(std::uint64_t) {}

bool ProDemonstration::CompleteDemonstrationPlayback(
    const training::BotReplayPlaybackStopSummary&) {
    return false;
}

}  // namespace vorelix::nades
