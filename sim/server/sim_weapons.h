#pragma once
// SimWeapons: the weapons of the simulated server.dll's player pawns, the game side.
//
// A weapon is an entity of Schema class CBasePlayerWeapon, a thrown one (the five grenades and
// the decoy) of CBaseCSGrenade (image class: the table the world gives for it), whose designer name
// is its weapon's ("weapon_m4a1") and whose item definition index
// (m_AttributeManager.m_Item.m_iItemDefinitionIndex) tells the item: "weapon_m4a1_silencer" is a
// "weapon_m4a1" with index 60, as in the game. A pawn's weapons are the handles of its weapon
// services' m_hMyWeapons (count, storage, allocation count: sdk::WeaponHandleVector), whose storage
// this object owns; m_hActiveWeapon names the one in hand.
// A weapon is made loaded: m_iClip1 and the first of m_pReserveAmmo's two 32-bit reserves as the
// game loads the item (clip -1 for the knife and the thrown items), m_nNextPrimaryAttackTick 0.
//
// The game functions (bound by BindImports, serving the live SimWeapons), each reached through
// its services object's virtual slot and recorded as a ServerCall:
// - item services slot 23, GiveNamedItem (services, name): makes the item's weapon and equips
//   it (appended; in hand when nothing is); null for an unknown item or a pawn without weapon
//   services;
// - item services slot 27, RemoveWeapons (services, flags): removes every weapon of the pawn;
// - weapon services slot 28, DropWeapon (services, weapon, target, velocity): takes the weapon
//   out of the list (and out of hand); the entity stays;
// - weapon services slot 30, SelectWeapon (services, weapon, subtype): puts a weapon of the
//   list in hand; false for a weapon the pawn does not hold, for the one already in hand (as
//   the game answers), and for every weapon while selection is refused. Otherwise it answers
//   true, and the pawn's switch rule says when the weapon comes to hand: at once (the default),
//   after a number of server ticks (the switch waits; the frame that brings the count applies it
//   before the clients' commands, while the pawn still holds the weapon; a later select of
//   another weapon takes its place, one of the same weapon leaves it as it is), or never.
// The same operations are offered to the simulator by pawn handle; its Select takes effect at
// once whatever the rule. Storage is kept until this object goes; a pawn that goes leaves its
// weapons to the entity system.
//
// The attack clock: a weapon's m_nNextPrimaryAttackTick and m_nNextSecondaryAttackTick with
// their tick ratios, and its pawn's m_flNextAttack (CCSPlayer_WeaponServices, in seconds), which
// the game compares with the controller's tick base to tell whether the weapon may fire.
// DelayAttack sets them.
//
// One at a time (the bound functions carry no context); game thread only. Nothing is thrown
// into game code.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"
#include "sim/server/server_call.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

// When a select call of the game puts the weapon in hand.
struct WeaponSwitchRule {
    enum class Mode : std::uint8_t { kNow, kAfter, kNever };
    Mode mode = Mode::kNow;
    std::uint32_t ticks = 0;  // for kAfter: how many server ticks later
};

class SimWeapons {
  public:
    static void BindImports(game::GameImportTable& imports);

    // `calls` is where the game functions record; it must outlive this.
    SimWeapons(PlayerWorld world, BoundedRecords<ServerCall>& calls);
    ~SimWeapons();
    SimWeapons(const SimWeapons&) = delete;
    SimWeapons& operator=(const SimWeapons&) = delete;

    // By pawn handle: what the game functions do. Give answers the weapon's handle (invalid
    // when none was made); the others false when the pawn or weapon is not there.
    std::uint32_t Give(std::uint32_t pawn, std::string_view item);
    bool RemoveAll(std::uint32_t pawn);
    bool Drop(std::uint32_t pawn, std::uint32_t weapon);
    bool Select(std::uint32_t pawn, std::uint32_t weapon);

    // The pawn's m_hMyWeapons as it stands (empty for none), and its m_hActiveWeapon.
    std::vector<std::uint32_t> Weapons(std::uint32_t pawn) const;
    std::uint32_t ActiveWeapon(std::uint32_t pawn) const;
    // While true, SelectWeapon answers false and changes nothing.
    void RefuseSelection(bool refuse) noexcept { refuseSelection_ = refuse; }

    // The switch rule of the pawn (its handle); a new rule drops a switch still waiting.
    void SetSwitchRule(std::uint32_t pawn, WeaponSwitchRule rule);
    WeaponSwitchRule SwitchRule(std::uint32_t pawn) const;
    // One simulated server tick (GameFrame's part): each waiting switch that has waited its
    // ticks puts its weapon in hand when its pawn still holds it, and is dropped either way.
    void RunTick();

    // The weapon's next primary and secondary attack ticks become `tick` (tick ratios 0) and the
    // next attack of its pawn (m_flNextAttack) `next_attack` seconds. False when the pawn or the
    // weapon is not there.
    bool DelayAttack(std::uint32_t pawn, std::uint32_t weapon, std::int32_t tick,
                     float next_attack);

    // The item definition index of `item` ("weapon_usp_silencer": 61) and the designer name of
    // its weapon ("weapon_hkp2000"); false for an item the game does not know.
    static bool FindItem(std::string_view item, std::uint16_t& definition_index,
                         std::string_view& designer_name);

  private:
    static VORELIX_GAME_CALL void* GiveNamedItemFn(void* item_services, const char* name);
    static VORELIX_GAME_CALL void RemoveWeaponsFn(void* item_services, std::int64_t flags);
    static VORELIX_GAME_CALL void DropWeaponFn(void* weapon_services, void* weapon,
                                               const void* target, const void* velocity);
    static VORELIX_GAME_CALL bool SelectWeaponFn(void* weapon_services, void* weapon,
                                                 std::int32_t subtype);

    // The field's address in `object`, when the Schema has it at least `width` bytes wide.
    std::uint8_t* FieldOf(void* object, std::string_view class_name, std::string_view field_name,
                          std::size_t width) const;
    // The pawn a services object (item or weapon services) belongs to, or null.
    void* PawnOfServices(void* services) const;
    void* WeaponServicesOf(void* pawn) const;
    void* WeaponServicesOfHandle(std::uint32_t pawn) const;
    std::vector<std::uint32_t> List(void* weapon_services) const;
    // Writes `handles` into the services' vector, growing its storage as the game does.
    void Store(void* weapon_services, const std::vector<std::uint32_t>& handles);
    std::uint32_t Active(void* weapon_services) const;
    void SetActive(void* weapon_services, std::uint32_t handle);

    void* GiveTo(void* weapon_services, std::string_view item);
    void RemoveFrom(void* weapon_services);
    bool DropFrom(void* weapon_services, std::uint32_t weapon);
    // `paced`: the game's call, which the pawn's switch rule governs.
    bool SelectIn(void* weapon_services, std::uint32_t weapon, bool paced);
    ServerCall& Record(ServerCallKind kind, const void* self);

    PlayerWorld world_;
    BoundedRecords<ServerCall>& calls_;
    std::vector<std::unique_ptr<std::uint32_t[]>> storage_;
    bool refuseSelection_ = false;
    struct PawnRule {
        std::uint32_t pawn;
        WeaponSwitchRule rule;
    };
    struct WaitingSwitch {
        std::uint32_t pawn;
        std::uint32_t weapon;
        std::uint64_t dueTick;
    };
    std::vector<PawnRule> rules_;  // pawns whose rule is not kNow
    std::vector<WaitingSwitch> waiting_;
    std::uint64_t tick_ = 0;  // the ticks RunTick counted
    game::ImportTarget<SimWeapons> imports_{*this, "Another simulated weapon set is running."};
};

}  // namespace vorelix::sim::server
