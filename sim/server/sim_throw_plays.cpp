/*
 * Turns a script of user commands into one grenade throw. Start checks the slot, the weapon and
 * the script, flattens the script into per-command records in a Play, and hands the commands to
 * the server with a callback that shares this Play. CommandRan then gets the index of a command
 * that ran, mirrors its attack button into the weapon's throw fields, and throws after one index
 * worked out beforehand. A running play's state lives in its Play, not in the members here. The
 * callback also captures `this`, so this object must outlive the plays it started.
 */
#include "sim/server/sim_throw_plays.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sdk/entity_system.h"

namespace vorelix::sim::server {
namespace {

constexpr std::uint64_t kAttack = 0x1;
constexpr float kLeftClickStrength = 1.0F;

}  // namespace

// One started play, shared with the client's play observer.
struct SimThrowPlays::Play {
    std::int32_t slot = -1;
    std::string weapon;
    std::uint32_t weaponHandle = sdk::kInvalidEntityHandle;
    std::uint32_t delayTicks = 0;
    std::size_t creationTick = 0;
    // Per played command, in play order: its tick and whether it holds attack.
    std::vector<std::size_t> tickOf;
    // Grows in step with tickOf, so the one bounds check in CommandRan covers both.
    std::vector<bool> attackHeld;
    std::size_t creationIndex = 0;  // the last command of the creation tick
};

SimThrowPlays::SimThrowPlays(PlayerWorld world, SimServer& server, SimProjectiles& projectiles,
                             const SimGameServer& game_server)
    : world_(std::move(world)),
      server_(server),
      projectiles_(projectiles),
      gameServer_(game_server) {}

std::uint32_t SimThrowPlays::HeldWeapon(std::uint32_t pawn, std::string_view weapon) const {
    for (const std::uint32_t handle : server_.Weapons().Weapons(pawn)) {
        const auto* entity = static_cast<const sdk::EntityInstance*>(
            world_.findEntity ? world_.findEntity(handle) : nullptr);
        // The name must be known non-null before the comparison, which would otherwise build a
        // string view from a null pointer.
        if (entity != nullptr && entity->identity != nullptr &&
            entity->identity->designerName != nullptr && weapon == entity->identity->designerName) {
            return handle;
        }
    }
    return sdk::kInvalidEntityHandle;
}

template <class T>
void SimThrowPlays::SetField(std::uint32_t weapon, std::string_view field_name, T value) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    void* entity = world_.findEntity ? world_.findEntity(weapon) : nullptr;
    // The reported size must cover T, or the copy below would run into the neighbouring field: a
    // float needs at least 4 bytes.
    if (entity == nullptr || !world_.field ||
        !world_.field("CBaseCSGrenade", field_name, offset, size) || offset < 0 ||
        size < static_cast<std::int32_t>(sizeof(T))) {
        return;
    }
    std::memcpy(static_cast<std::byte*>(entity) + offset, &value, sizeof(T));
}

bool SimThrowPlays::Start(std::int32_t slot, std::string_view weapon, SimThrowScript script,
                          std::uint32_t delay_ticks, std::string& error) {
    const std::string who = "The player in slot " + std::to_string(slot);
    if (!SimProjectiles::ProjectileOf(weapon)) {
        error = std::string(weapon) + " is no grenade.";
        return false;
    }
    if (!server_.Players().LivingPawn(slot)) {
        error = who + " has no living pawn to throw with.";
        return false;
    }
    const std::uint32_t pawn = server_.Players().Entities(slot).pawn;
    const std::uint32_t held = HeldWeapon(pawn, weapon);
    if (held == sdk::kInvalidEntityHandle) {
        error = who + " holds no " + std::string(weapon) + ".";
        return false;
    }
    // The range check comes before the indexing. A creation tick with at least one command also
    // keeps `size() - 1` below from wrapping or naming an earlier tick's command.
    if (script.creationTick >= script.ticks.size() || script.ticks[script.creationTick].empty()) {
        error = "The throw's creation tick holds no command of the play.";
        return false;
    }
    auto play = std::make_shared<Play>();
    play->slot = slot;
    play->weapon = std::string(weapon);
    play->weaponHandle = held;
    play->delayTicks = delay_ticks;
    play->creationTick = script.creationTick;
    // These records are taken before the ticks are moved into Play below. Ticks of 2, 0 and 3
    // commands with creation tick 2 give tickOf {0, 0, 2, 2, 2} and creationIndex 4.
    for (std::size_t tick = 0; tick < script.ticks.size(); ++tick) {
        for (const PlayedUserCommand& command : script.ticks[tick]) {
            play->tickOf.push_back(tick);
            play->attackHeld.push_back((command.buttons & kAttack) != 0);
        }
        if (tick == script.creationTick) {
            play->creationIndex = play->tickOf.size() - 1;
        }
    }
    // Comes before the weapon is touched, so a refused play changes neither the selection nor the
    // throw fields.
    if (!server_.UserCommands().Play(
            slot, std::move(script.ticks),
            [this, play](std::size_t index) { CommandRan(*play, index); }, error)) {
        return false;
    }
    if (server_.Weapons().ActiveWeapon(pawn) != held) {
        server_.Weapons().Select(pawn, held);
    }
    SetField<std::uint8_t>(held, "m_bPinPulled", 0);
    SetField<float>(held, "m_fThrowTime", 0.0F);
    SetField<float>(held, "m_flThrowStrength", kLeftClickStrength);
    return true;
}

void SimThrowPlays::CommandRan(const Play& play, std::size_t index) {
    if (index >= play.tickOf.size()) {
        return;
    }
    if (play.attackHeld[index]) {
        SetField<std::uint8_t>(play.weaponHandle, "m_bPinPulled", 1);
    } else if (index > 0 && play.attackHeld[index - 1]) {
        // The release: the grenade leaves at the creation tick's time.
        const auto ticksToCreation = static_cast<std::int64_t>(play.creationTick) -
                                     static_cast<std::int64_t>(play.tickOf[index]);
        // The difference is signed, since a release may come after the creation tick. Released in
        // tick 10 with creation tick 12, at server tick 1000 and 1/64 second per tick, the time is
        // 1002 / 64 = 15.65625.
        const auto creationTime =
            static_cast<float>(gameServer_.tick + ticksToCreation) * gameServer_.secondsPerTick;
        SetField<std::uint8_t>(play.weaponHandle, "m_bPinPulled", 0);
        SetField<float>(play.weaponHandle, "m_fThrowTime", creationTime);
        SetField<float>(play.weaponHandle, "m_flThrowStrength", kLeftClickStrength);
    }
    // Checked after the field updates, so a release that is itself the creation command is handled
    // first and then thrown.
    if (index != play.creationIndex) {
        return;
    }
    SimThrowPlayed played;
    played.slot = play.slot;
    played.weapon = play.weapon;
    played.delayTicks = play.delayTicks;
    // A refusal takes the same path as a throw from here on: the fields are reset and the observer
    // is told.
    played.thrown =
        projectiles_.Throw(play.slot, play.weapon, play.delayTicks, played.result, played.refusal);
    // The grenade is gone from the hand; the one the practice server hands again is fresh.
    SetField<std::uint8_t>(play.weaponHandle, "m_bPinPulled", 0);
    SetField<float>(play.weaponHandle, "m_fThrowTime", 0.0F);
    // The observer gets a reference to a local, so it must copy what it wants to keep.
    if (observer_) {
        observer_(played);
    }
}

}  // namespace vorelix::sim::server
