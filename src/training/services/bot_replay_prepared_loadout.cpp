/*
 * Looks a weapon up by class name with a linear scan, so of several entries with equal names the
 * earliest in the span is returned.
 */
#include "training/services/bot_replay_prepared_loadout.h"

#include <algorithm>

#include "runtime/text_trim.h"

namespace vorelix::training {

std::span<const players::WeaponIdentity>::iterator FindWeaponByName(
    std::span<const players::WeaponIdentity> weapons, std::string_view name) noexcept {
    return std::find_if(weapons.begin(), weapons.end(), [name](const players::WeaponIdentity& w) {
        return runtime::EqualsIgnoreCase(w.className, name);
    });
}

}  // namespace vorelix::training
