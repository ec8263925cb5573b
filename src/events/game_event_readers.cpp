/*
 * Turns an untyped game event into plain structs by calling the event's own virtual getters. Apart
 * from the player controller, fields go through small helpers that build a key symbol, call the
 * getter at a fixed virtual-table slot and pass a default for a missing key. The public readers
 * pair struct fields with key names and keep no state between calls. Numbers and flags are copied
 * out, while text stays a view into the event, so a struct holding text must not outlive it.
 */
#include "events/game_event_readers.h"

#include <cstring>

#include "events/game_event_key.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"

namespace vorelix::events {
namespace {

namespace slot = sdk::game_event_slot;
constexpr std::int32_t kPlayerSlots = 64;

// A missing key and a stored 0 look the same to the caller, because 0 is the default handed to the
// getter. The symbol is a local passed by address, so it has to live until the call returns.
std::int32_t Int(void* event, const char* key) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey(key);
    return sdk::CallVirtual<std::int32_t>(event, slot::kGetInt, &symbol, std::int32_t{0});
}

// Passes -1 as the default where Int passes 0, since 0 is a valid slot and a missing key would
// otherwise name a real player.
std::int32_t Slot(void* event, const char* key) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey(key);
    const auto value =
        sdk::CallVirtual<std::int32_t>(event, slot::kGetInt, &symbol, std::int32_t{-1});
    // The value is signed, so both bounds are needed: 0 and 63 pass through, while 64 and -5 both
    // become -1.
    return value >= 0 && value < kPlayerSlots ? value : -1;
}

float Float(void* event, const char* key) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey(key);
    return sdk::CallVirtual<float>(event, slot::kGetFloat, &symbol, 0.0F);
}

bool Bool(void* event, const char* key) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey(key);
    return sdk::CallVirtual<bool>(event, slot::kGetBool, &symbol, false);
}

std::string_view Text(void* event, const char* key) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey(key);
    const char* text = sdk::CallVirtual<const char*>(event, slot::kGetString, &symbol, "");
    // strlen on a null pointer is undefined, so null is split off first. The view borrows the
    // characters and copies nothing.
    return text != nullptr ? std::string_view(text, std::strlen(text)) : std::string_view();
}

}  // namespace

PlayerSpawnEvent ReadEventPlayerSlot(void* event) noexcept {
    return {Slot(event, "userid")};
}

// Passes no default and applies no slot range check: the getter's pointer is returned as it comes,
// so callers must test it for null.
void* ReadEventPlayerController(void* event) noexcept {
    const sdk::GameEventKeySymbol symbol = MakeGameEventKey("userid");
    return sdk::CallVirtual<void*>(event, slot::kGetPlayerController, &symbol);
}

ItemEquipEvent ReadItemEquipEvent(void* event) noexcept {
    return {ReadEventPlayerController(event), Text(event, "item")};
}

PlayerTeamEvent ReadPlayerTeamEvent(void* event) noexcept {
    PlayerTeamEvent out;
    out.playerSlot = Slot(event, "userid");
    out.team = Int(event, "team");
    out.oldTeam = Int(event, "oldteam");
    out.disconnect = Bool(event, "disconnect");
    out.silent = Bool(event, "silent");
    out.isBot = Bool(event, "isbot");
    out.name = Text(event, "name");
    return out;
}

// The three slots are checked independently. If userid is 5 and the assister key is missing,
// playerSlot is 5 and assisterSlot is -1, so test each one before using it as an index.
PlayerDeathEvent ReadPlayerDeathEvent(void* event) noexcept {
    PlayerDeathEvent out;
    out.playerSlot = Slot(event, "userid");
    out.attackerSlot = Slot(event, "attacker");
    out.assisterSlot = Slot(event, "assister");
    out.assistedFlash = Bool(event, "assistedflash");
    out.headshot = Bool(event, "headshot");
    out.noScope = Bool(event, "noscope");
    out.throughSmoke = Bool(event, "thrusmoke");
    out.attackerBlind = Bool(event, "attackerblind");
    out.healthDamage = Int(event, "dmg_health");
    out.armorDamage = Int(event, "dmg_armor");
    out.hitGroup = Int(event, "hitgroup");
    out.distance = Float(event, "distance");
    out.weapon = Text(event, "weapon");
    return out;
}

PlayerHurtEvent ReadPlayerHurtEvent(void* event) noexcept {
    PlayerHurtEvent out;
    out.playerSlot = Slot(event, "userid");
    out.attackerSlot = Slot(event, "attacker");
    out.health = Int(event, "health");
    out.armor = Int(event, "armor");
    out.healthDamage = Int(event, "dmg_health");
    out.armorDamage = Int(event, "dmg_armor");
    out.hitGroup = Int(event, "hitgroup");
    out.weapon = Text(event, "weapon");
    return out;
}

PlayerBlindEvent ReadPlayerBlindEvent(void* event) noexcept {
    PlayerBlindEvent out;
    out.playerSlot = Slot(event, "userid");
    out.attackerSlot = Slot(event, "attacker");
    out.entityId = Int(event, "entityid");
    out.blindDuration = Float(event, "blind_duration");
    return out;
}

GrenadeThrownEvent ReadGrenadeThrownEvent(void* event) noexcept {
    GrenadeThrownEvent out;
    out.playerSlot = Slot(event, "userid");
    out.weapon = Text(event, "weapon");
    return out;
}

GrenadeDetonateEvent ReadGrenadeDetonateEvent(void* event) noexcept {
    GrenadeDetonateEvent out;
    out.playerSlot = Slot(event, "userid");
    out.entityId = Int(event, "entityid");
    out.x = Float(event, "x");
    out.y = Float(event, "y");
    out.z = Float(event, "z");
    return out;
}

// Reads the same keys as ReadGrenadeDetonateEvent except the entity id. A missing coordinate reads
// as 0, which cannot be told from a real 0.
PositionEvent ReadPositionEvent(void* event) noexcept {
    PositionEvent out;
    out.playerSlot = Slot(event, "userid");
    out.x = Float(event, "x");
    out.y = Float(event, "y");
    out.z = Float(event, "z");
    return out;
}

PlayerChatEvent ReadPlayerChatEvent(void* event) noexcept {
    PlayerChatEvent out;
    out.playerSlot = Slot(event, "userid");
    out.teamOnly = Bool(event, "teamonly");
    out.text = Text(event, "text");
    return out;
}

WeaponFireEvent ReadWeaponFireEvent(void* event) noexcept {
    WeaponFireEvent out;
    out.playerSlot = Slot(event, "userid");
    out.weapon = Text(event, "weapon");
    out.silenced = Bool(event, "silenced");
    return out;
}

}  // namespace vorelix::events
