#pragma once
// The PreAim module's status as the map-end and Unload logs print it: its runtime status
// fields, copied whole, with four counts the module host takes at the call
// (TrainingModuleHost::SnapshotPreAimStatus). Plain values.

#include <bitset>
#include <cstddef>

#include "players/player_identity.h"

namespace vorelix::runtime {
class ModuleResourceScope;
}  // namespace vorelix::runtime

namespace vorelix::training {

// The PreAim module's runtime status fields; the module's own work adds its fields here.
struct PreAimRuntimeStatus {
    friend bool operator==(const PreAimRuntimeStatus&, const PreAimRuntimeStatus&) = default;
};

// Where the counts come from, as the module set hands them over.
struct PreAimStatusSources {
    PreAimRuntimeStatus status;
    // The module's resource scope (owner "business.preaim"); null counts no timers or hooks.
    runtime::ModuleResourceScope* scope = nullptr;
    // Per slot: a menu handle is present and open.
    std::bitset<players::kPlayerSlotCount> openMenus;
    // Whether the module has a glow service bound (its bot glows are counted in the host's).
    bool glowBound = false;
};

struct PreAimStatusSnapshot {
    PreAimRuntimeStatus status;
    std::size_t timers = 0;    // live wall-clock plus tick tasks of its scope
    std::size_t hooks = 0;     // live entries of its hook group
    std::size_t menus = 0;     // open per-slot menus
    std::size_t botGlows = 0;  // glows of "business.preaim.bot_glow"; 0 with no glow bound

    friend bool operator==(const PreAimStatusSnapshot&, const PreAimStatusSnapshot&) = default;
};

}  // namespace vorelix::training
