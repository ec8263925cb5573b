#pragma once
// TrainingPlayerActions: the player operations the loadout service acts through, narrowed to
// what it uses, so its rules can be checked against a recording stand-in.
// `PlayerServiceTrainingActions` is the one the system uses: each call goes to the
// PlayerService, and the knife's model change to the entity input service it holds.
//
// Game thread only, as the PlayerService. Every operation that takes an error text clears it
// first and writes one sentence on failure; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "players/player_weapons.h"

namespace vorelix::players {
class PlayerService;
}

namespace vorelix::training {

// The game's input that turns a knife into the model of the item definition index it carries.
inline constexpr std::string_view kWeaponSubclassInput = "ChangeSubclass";

class TrainingPlayerActions {
  public:
    virtual ~TrainingPlayerActions() = default;

    virtual std::optional<players::PlayerRef> ResolvePlayerObject(
        const players::PlayerIdentity& player, std::string& error) noexcept = 0;
    virtual bool IsHuman(const players::PlayerRef& player) noexcept = 0;
    // True when the question could be answered; `alive` is the answer.
    virtual bool IsAlive(const players::PlayerRef& player, bool& alive,
                         std::string& error) noexcept = 0;
    // The handle of the player's PlayerPawn (ResolvePlayerEntities in PlayerPawn mode).
    virtual bool ResolvePlayerPawn(const players::PlayerIdentity& player, std::int32_t& handle,
                                   std::string& error) noexcept = 0;
    // The handle resolves to a live entity.
    virtual bool LookupEntity(std::int32_t handle) noexcept = 0;
    virtual bool RemoveWeapons(const players::PlayerIdentity& player,
                               std::string& error) noexcept = 0;
    virtual std::optional<std::int32_t> GiveNamedItem(const players::PlayerIdentity& player,
                                                      std::string_view class_name,
                                                      std::string& error) noexcept = 0;
    virtual bool SetWeaponAmmo(const players::PlayerIdentity& player, std::int32_t weapon,
                               std::int32_t clip, std::int32_t reserve,
                               std::string& error) noexcept = 0;
    virtual bool SelectWeapon(const players::PlayerIdentity& player, std::int32_t weapon,
                              std::string& error) noexcept = 0;
    virtual bool DropWeapon(const players::PlayerIdentity& player, std::int32_t weapon,
                            std::string& error) noexcept = 0;
    virtual bool ListWeapons(const players::PlayerIdentity& player,
                             std::vector<players::WeaponIdentity>& weapons,
                             std::string& error) noexcept = 0;
    // Fires kWeaponSubclassInput with `value` on the player's weapon, without activator or
    // caller, once the weapon and the player are checked.
    virtual bool ChangeWeaponSubclass(const players::PlayerIdentity& player, std::int32_t weapon,
                                      std::string_view value, std::string& error) noexcept = 0;
};

class PlayerServiceTrainingActions final : public TrainingPlayerActions {
  public:
    explicit PlayerServiceTrainingActions(players::PlayerService& players) noexcept
        : players_(players) {}

    std::optional<players::PlayerRef> ResolvePlayerObject(const players::PlayerIdentity& player,
                                                          std::string& error) noexcept override;
    bool IsHuman(const players::PlayerRef& player) noexcept override;
    bool IsAlive(const players::PlayerRef& player, bool& alive,
                 std::string& error) noexcept override;
    bool ResolvePlayerPawn(const players::PlayerIdentity& player, std::int32_t& handle,
                           std::string& error) noexcept override;
    bool LookupEntity(std::int32_t handle) noexcept override;
    bool RemoveWeapons(const players::PlayerIdentity& player, std::string& error) noexcept override;
    std::optional<std::int32_t> GiveNamedItem(const players::PlayerIdentity& player,
                                              std::string_view class_name,
                                              std::string& error) noexcept override;
    bool SetWeaponAmmo(const players::PlayerIdentity& player, std::int32_t weapon,
                       std::int32_t clip, std::int32_t reserve,
                       std::string& error) noexcept override;
    bool SelectWeapon(const players::PlayerIdentity& player, std::int32_t weapon,
                      std::string& error) noexcept override;
    bool DropWeapon(const players::PlayerIdentity& player, std::int32_t weapon,
                    std::string& error) noexcept override;
    bool ListWeapons(const players::PlayerIdentity& player,
                     std::vector<players::WeaponIdentity>& weapons,
                     std::string& error) noexcept override;
    // The checks in order, each with its sentence: the weapon is live in an active entity
    // system; the service is ready with an entity system; the identity is complete; its slot's
    // session is registered, has an id and is the identity's; the weapon's entity resolves; the
    // input service is there and the input is delivered. Every failure after the first counts
    // one weapon failure in the PlayerService's status.
    bool ChangeWeaponSubclass(const players::PlayerIdentity& player, std::int32_t weapon,
                              std::string_view value, std::string& error) noexcept override;

  private:
    players::PlayerService& players_;
};

}  // namespace vorelix::training
