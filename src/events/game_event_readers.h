#pragma once
// The typed events and their readers. A reader takes the game's IGameEvent (non-null) and reads
// the fields in the order listed, each key passed as a fresh key symbol (game_event_key.h):
// - slot rule: the integer reader, default -1; 0..63 is the player slot, anything else -1;
// - integer: the integer reader, default 0; float: the float reader, default 0;
// - boolean: the boolean reader, default false;
// - text: the text reader, default "", held as a view into the event (a null result is empty),
//   valid only while the callback that received the event runs.
// Game thread (the event's).

#include <cstdint>
#include <string_view>

namespace vorelix::events {

// "userid"; also what "grenade_bounce" is read into.
struct PlayerSpawnEvent {
    std::int32_t playerSlot = -1;
};

struct PlayerTeamEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::int32_t team = 0;
    std::int32_t oldTeam = 0;
    bool disconnect = false;
    bool silent = false;
    bool isBot = false;
    std::string_view name;
};

struct PlayerDeathEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::int32_t attackerSlot = -1;
    std::int32_t assisterSlot = -1;
    bool assistedFlash = false;
    bool headshot = false;
    bool noScope = false;
    bool throughSmoke = false;  // "thrusmoke"
    bool attackerBlind = false;
    std::int32_t healthDamage = 0;  // "dmg_health"
    std::int32_t armorDamage = 0;   // "dmg_armor"
    std::int32_t hitGroup = 0;
    float distance = 0.0F;
    std::string_view weapon;
};

struct PlayerHurtEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::int32_t attackerSlot = -1;
    std::int32_t health = 0;
    std::int32_t armor = 0;
    std::int32_t healthDamage = 0;  // "dmg_health"
    std::int32_t armorDamage = 0;   // "dmg_armor"
    std::int32_t hitGroup = 0;
    std::string_view weapon;
};

struct PlayerBlindEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::int32_t attackerSlot = -1;
    std::int32_t entityId = 0;
    float blindDuration = 0.0F;
};

struct GrenadeThrownEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::string_view weapon;
};

// smokegrenade_, flashbang_ and hegrenade_detonate.
struct GrenadeDetonateEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::int32_t entityId = 0;
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
};

// molotov_detonate and bullet_impact.
struct PositionEvent {
    std::int32_t playerSlot = -1;  // "userid"
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
};

struct PlayerChatEvent {
    std::int32_t playerSlot = -1;  // "userid"
    bool teamOnly = false;
    std::string_view text;
};

struct WeaponFireEvent {
    std::int32_t playerSlot = -1;  // "userid"
    std::string_view weapon;
    bool silenced = false;
};

// "item_equip": the player controller of "userid" (null when the event names none) and the
// item ("awp"; empty when the event has none).
struct ItemEquipEvent {
    void* controller = nullptr;
    std::string_view item;
};

PlayerSpawnEvent ReadEventPlayerSlot(void* event) noexcept;
// The player controller of the event's "userid" (the event's player-controller getter), or
// null.
void* ReadEventPlayerController(void* event) noexcept;
PlayerTeamEvent ReadPlayerTeamEvent(void* event) noexcept;
PlayerDeathEvent ReadPlayerDeathEvent(void* event) noexcept;
PlayerHurtEvent ReadPlayerHurtEvent(void* event) noexcept;
ItemEquipEvent ReadItemEquipEvent(void* event) noexcept;
PlayerBlindEvent ReadPlayerBlindEvent(void* event) noexcept;
GrenadeThrownEvent ReadGrenadeThrownEvent(void* event) noexcept;
GrenadeDetonateEvent ReadGrenadeDetonateEvent(void* event) noexcept;
PositionEvent ReadPositionEvent(void* event) noexcept;
PlayerChatEvent ReadPlayerChatEvent(void* event) noexcept;
WeaponFireEvent ReadWeaponFireEvent(void* event) noexcept;

}  // namespace vorelix::events
