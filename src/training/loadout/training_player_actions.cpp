/*
 * Carries the loadout service's player operations to the PlayerService. Most methods hand their
 * arguments straight on, so the result and the error text are the PlayerService's own. Two do
 * more: ResolvePlayerPawn picks one handle out of the resolved entities, and ChangeWeaponSubclass
 * runs its own chain of checks before it fires an input at the weapon's entity. The object holds
 * nothing but a reference, so the PlayerService has to outlive it.
 */
#include "training/loadout/training_player_actions.h"

#include "engine/entities/entity_system.h"
#include "entities/entity_input_service.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::training {

std::optional<players::PlayerRef> PlayerServiceTrainingActions::ResolvePlayerObject(
    const players::PlayerIdentity& player, std::string& error) noexcept {
    return players_.ResolvePlayerObject(player, error);
}

bool PlayerServiceTrainingActions::IsHuman(const players::PlayerRef& player) noexcept {
    return players_.IsHuman(player);
}

bool PlayerServiceTrainingActions::IsAlive(const players::PlayerRef& player, bool& alive,
                                           std::string& error) noexcept {
    return players_.IsAlive(player, alive, error);
}

bool PlayerServiceTrainingActions::ResolvePlayerPawn(const players::PlayerIdentity& player,
                                                     std::int32_t& handle,
                                                     std::string& error) noexcept {
    players::PlayerEntities entities;
    const bool resolved = players_.ResolvePlayerEntities(
        player, players::PlayerEntityMode::kPlayerPawn, entities, error);
    // A failed lookup writes -1 as well, so a handle the caller had in the variable before cannot
    // be taken for the current pawn.
    handle = resolved ? entities.playerPawnHandle : -1;
    return resolved;
}

bool PlayerServiceTrainingActions::LookupEntity(std::int32_t handle) noexcept {
    return players_.LookupEntity(handle);
}

bool PlayerServiceTrainingActions::RemoveWeapons(const players::PlayerIdentity& player,
                                                 std::string& error) noexcept {
    return players_.RemoveWeapons(player, error);
}

std::optional<std::int32_t> PlayerServiceTrainingActions::GiveNamedItem(
    const players::PlayerIdentity& player, std::string_view class_name,
    std::string& error) noexcept {
    return players_.GiveNamedItem(player, class_name, error);
}

bool PlayerServiceTrainingActions::SetWeaponAmmo(const players::PlayerIdentity& player,
                                                 std::int32_t weapon, std::int32_t clip,
                                                 std::int32_t reserve,
                                                 std::string& error) noexcept {
    return players_.SetWeaponAmmo(player, weapon, clip, reserve, error);
}

bool PlayerServiceTrainingActions::SelectWeapon(const players::PlayerIdentity& player,
                                                std::int32_t weapon, std::string& error) noexcept {
    return players_.SelectWeapon(player, weapon, error);
}

bool PlayerServiceTrainingActions::DropWeapon(const players::PlayerIdentity& player,
                                              std::int32_t weapon, std::string& error) noexcept {
    return players_.DropWeapon(player, weapon, error);
}

bool PlayerServiceTrainingActions::ListWeapons(const players::PlayerIdentity& player,
                                               std::vector<players::WeaponIdentity>& weapons,
                                               std::string& error) noexcept {
    return players_.ListWeapons(player, weapons, error);
}

bool PlayerServiceTrainingActions::ChangeWeaponSubclass(const players::PlayerIdentity& player,
                                                        std::int32_t weapon, std::string_view value,
                                                        std::string& error) noexcept {
    error.clear();
    entities::EntitySystem* system = players_.EntitySystemService();
    const auto handle = static_cast<entities::EntityHandle>(weapon);
    // The order protects the later tests: the system pointer is checked before it is used, and -1
    // is turned down before LookupHandle is asked about it.
    if (system == nullptr || !system->IsReady() || weapon == -1 ||
        system->LookupHandle(handle) == nullptr) {
        runtime::AssignErrorView(error,
                                 "Training player knife subclass requires a valid knife weapon.");
        return false;
    }
    // From here on a refusal is a failed weapon action of the PlayerService.
    const auto refuse = [&](std::string_view sentence) noexcept {
        // Counting and wording sit together here, so a check below cannot do one without the
        // other.
        players_.CountWeaponFailure();
        runtime::AssignErrorView(error, sentence);
        return false;
    };
    if (!players_.IsReady()) {
        return refuse(
            "Weapon subclass requires a current weapon and a cosmetic item definition "
            "index.");
    }
    // Completeness is tested before the slot is used to look up a session.
    if (!player.IsComplete()) {
        return refuse("PlayerObject lookup requires a complete current PlayerIdentity.");
    }
    const players::PlayerSession* session = players_.GetSession(player.slot);
    if (session == nullptr) {
        return refuse("PlayerObject lookup found no registered PlayerObject.");
    }
    if (session->sessionId == 0) {
        return refuse("PlayerObject lookup found no active PlayerSession.");
    }
    // A slot can pass to another player while the identity is still held. An identity with slot 3
    // and session 12 is refused once slot 3 holds session 15, so the newcomer's weapon is not
    // touched.
    if (session->sessionId != player.sessionId) {
        return refuse("PlayerObject lookup rejected a stale or replaced player.");
    }
    // The lookup at the top only tested the handle; this one fetches the entity pointer that
    // AcceptInput needs, and a null is refused before it gets there.
    void* entity = system->Resolve(handle);
    if (entity == nullptr) {
        return refuse("Weapon subclass rejected a stale Weapon handle.");
    }
    entities::EntityInputService* input = players_.EntityInput();
    if (input == nullptr) {
        return refuse("Weapon subclass input is unavailable.");
    }
    // This failure does not go through refuse, which would overwrite the text. A reason written by
    // AcceptInput is kept, and the general sentence fills in only when there is none.
    if (!input->AcceptInput(entity, kWeaponSubclassInput, nullptr, nullptr, value, error)) {
        players_.CountWeaponFailure();
        runtime::AssignErrorIfEmpty(error, "Weapon subclass input is unavailable.");
        return false;
    }
    return true;
}

}  // namespace vorelix::training
