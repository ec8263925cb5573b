#pragma once
// A recording stand-in for the player operations the loadout service uses: one player with a
// PlayerPawn, the weapons it holds in order, the live entity handles, and the calls that act on
// the player as text lines ("remove", "give weapon_ak47 -> 1002", "ammo 1002 30 90",
// "select 1002", "drop 1000", "list", "subclass 1000 507"). The live-human questions and entity
// look-ups are answered from the fields and never recorded.
//
// A call whose line begins with `failOn` is recorded and fails with "fake <line> failed.". A
// delivered "subclass" renames the held knife to the class of that model, as the game's listing
// tells a knife's model apart.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "training/loadout/training_player_actions.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::training::testing {

inline constexpr players::PlayerIdentity kPlayer{3, 7, 1001};

class FakePlayerActions : public TrainingPlayerActions {
  public:
    // The player as the live-human check sees it.
    std::uint64_t currentSession = kPlayer.sessionId;
    bool human = true;
    bool aliveAnswered = true;
    bool alive = true;
    bool pawnResolves = true;
    std::int32_t pawn = 500;
    // The world.
    std::vector<players::WeaponIdentity> held;
    std::set<std::int32_t> live = {500};
    std::int32_t nextHandle = 1000;
    std::string failOn;           // a prefix of the call line that fails
    bool subclassSilent = false;  // a failing subclass leaves no text of its own
    std::vector<std::string> calls;

    // A weapon the player holds already.
    std::int32_t Hold(std::string_view class_name) {
        const std::int32_t handle = nextHandle++;
        held.push_back({handle, std::string(class_name)});
        live.insert(handle);
        return handle;
    }
    void Forget(std::int32_t handle) {
        live.erase(handle);
        std::erase_if(held, [&](const players::WeaponIdentity& w) { return w.handle == handle; });
    }

    std::optional<players::PlayerRef> ResolvePlayerObject(const players::PlayerIdentity& player,
                                                          std::string& error) noexcept override {
        error.clear();
        if (player.slot != kPlayer.slot || player.sessionId != currentSession) {
            error = "fake: stale player.";
            return std::nullopt;
        }
        return players::PlayerRef{player.slot, player.sessionId};
    }
    bool IsHuman(const players::PlayerRef&) noexcept override { return human; }
    bool IsAlive(const players::PlayerRef&, bool& is_alive, std::string& error) noexcept override {
        error = aliveAnswered ? "" : "fake: no answer.";
        is_alive = alive;
        return aliveAnswered;
    }
    bool ResolvePlayerPawn(const players::PlayerIdentity&, std::int32_t& handle,
                           std::string& error) noexcept override {
        error = pawnResolves ? "" : "fake: no PlayerPawn.";
        handle = pawnResolves ? pawn : -1;
        return pawnResolves;
    }
    bool LookupEntity(std::int32_t handle) noexcept override { return live.contains(handle); }

    bool RemoveWeapons(const players::PlayerIdentity&, std::string& error) noexcept override {
        if (!Record("remove", error)) {
            return false;
        }
        for (const players::WeaponIdentity& weapon : held) {
            live.erase(weapon.handle);
        }
        held.clear();
        return true;
    }
    std::optional<std::int32_t> GiveNamedItem(const players::PlayerIdentity&,
                                              std::string_view class_name,
                                              std::string& error) noexcept override {
        const std::string line = "give " + std::string(class_name);
        if (!Record(line, error)) {
            return std::nullopt;
        }
        const std::int32_t handle = Hold(class_name);
        calls.back() += " -> " + std::to_string(handle);
        return handle;
    }
    bool SetWeaponAmmo(const players::PlayerIdentity&, std::int32_t weapon, std::int32_t clip,
                       std::int32_t reserve, std::string& error) noexcept override {
        return Record("ammo " + std::to_string(weapon) + " " + std::to_string(clip) + " " +
                          std::to_string(reserve),
                      error);
    }
    bool SelectWeapon(const players::PlayerIdentity&, std::int32_t weapon,
                      std::string& error) noexcept override {
        return Record("select " + std::to_string(weapon), error);
    }
    bool DropWeapon(const players::PlayerIdentity&, std::int32_t weapon,
                    std::string& error) noexcept override {
        if (!Record("drop " + std::to_string(weapon), error)) {
            return false;
        }
        Forget(weapon);
        return true;
    }
    bool ListWeapons(const players::PlayerIdentity&, std::vector<players::WeaponIdentity>& weapons,
                     std::string& error) noexcept override {
        weapons.clear();
        if (!Record("list", error)) {
            return false;
        }
        weapons = held;
        return true;
    }
    bool ChangeWeaponSubclass(const players::PlayerIdentity&, std::int32_t weapon,
                              std::string_view value, std::string& error) noexcept override {
        if (!Record("subclass " + std::to_string(weapon) + " " + std::string(value), error)) {
            if (subclassSilent) {
                error.clear();
            }
            return false;
        }
        for (const WeaponCatalogRow& row : kKnifeWeaponRows) {
            if (std::to_string(row.itemDefinition) == value) {
                for (players::WeaponIdentity& held_weapon : held) {
                    if (held_weapon.handle == weapon) {
                        held_weapon.className = std::string(row.className);
                    }
                }
            }
        }
        return true;
    }

  private:
    bool Record(const std::string& line, std::string& error) {
        error.clear();
        calls.push_back(line);
        if (!failOn.empty() && line.starts_with(failOn)) {
            error = "fake " + line + " failed.";
            return false;
        }
        return true;
    }
};

}  // namespace vorelix::training::testing
