/*
 * Turns a bot's release of attack into a grenade throw. Each command the server ran arrives
 * through the observer set in the constructor, is compared with what the same slot held in its
 * previous command, and on a release the weapon in hand goes to the projectiles. The per-slot
 * memory is updated before the checks that can stop the throw, so the next command always compares
 * against this one.
 */
#include "sim/server/sim_bot_throws.h"

#include <string>
#include <utility>

#include "sdk/entity_system.h"

namespace vorelix::sim::server {
namespace {

constexpr std::uint64_t kAttack = 0x1;

}  // namespace

SimBotThrows::SimBotThrows(PlayerWorld world, SimServer& server, SimProjectiles& projectiles)
    : world_(std::move(world)), server_(server), projectiles_(projectiles) {
    server_.UserCommands().SetCommandObserver(
        [this](std::int32_t slot, const RunCommandRecord& record) { CommandRan(slot, record); });
}

SimBotThrows::~SimBotThrows() {
    // The observer captured `this`, so it must be removed before the object goes away.
    server_.UserCommands().SetCommandObserver(nullptr);
}

std::string SimBotThrows::WeaponInHand(std::uint32_t pawn) const {
    const std::uint32_t weapon = server_.Weapons().ActiveWeapon(pawn);
    const auto* entity = static_cast<const sdk::EntityInstance*>(
        weapon != sdk::kInvalidEntityHandle && world_.findEntity ? world_.findEntity(weapon)
                                                                 : nullptr);
    if (entity == nullptr || entity->identity == nullptr ||
        entity->identity->designerName == nullptr) {
        return {};
    }
    return entity->identity->designerName;
}

void SimBotThrows::CommandRan(std::int32_t slot, const RunCommandRecord& record) {
    const SimClient* client = server_.Client(slot);
    if (slot < 0 || slot >= SimPlayers::kMaxPlayers || client == nullptr || !client->bot ||
        client->hltv) {
        return;
    }
    Held& held = held_[static_cast<std::size_t>(slot)];
    const SimPlayerEntities entities = server_.Players().Entities(slot);
    // Has to be read before the two assignments below overwrite the slot's previous state.
    const bool wasHeld = held.attack && held.controller == entities.controller;
    held.controller = entities.controller;
    held.attack = !record.played && (record.messageButtons[0] & kAttack) != 0;
    if (record.played || !wasHeld || held.attack || !server_.Players().LivingPawn(slot)) {
        return;
    }
    const std::string weapon = WeaponInHand(entities.pawn);
    // An empty name, from an empty hand, also has no projectile and ends here.
    if (!SimProjectiles::ProjectileOf(weapon)) {
        return;
    }
    SimThrowPlayed played;
    played.slot = slot;
    played.weapon = weapon;
    played.thrown = projectiles_.Throw(slot, weapon, 0, played.result, played.refusal);
    if (observer_) {
        observer_(played);
    }
}

}  // namespace vorelix::sim::server
