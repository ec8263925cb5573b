#pragma once
// The PreAim module's status as the map-end and Unload logs print it: its runtime status
// fields, copied whole, with four counts the module host takes at the call
// (TrainingModuleHost::SnapshotPreAimStatus). Plain values.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "players/player_identity.h"

namespace vorelix::runtime {
class ModuleResourceScope;
}  // namespace vorelix::runtime

namespace vorelix::training {

// The PreAim module's runtime status fields: its per-session block (the module calls it
// PreAimSessionState), reset whole when the plug-in releases the module, partly at every stop.
struct PreAimRuntimeStatus {
    bool contentStoreReady = false;  // Prepare had a game thread and a ready content store
    bool sessionActive = false;
    std::uint64_t mapGeneration = 0;   // 0: no active map
    std::uint64_t sessionId = 0;       // the coordinator's session id while one runs
    std::uint64_t botsInPlace = 0;     // managed bots placed and equipped for their target
    std::int32_t progressPercent = 0;  // last published progress
    bool autoPractice = false;         // advance to the next practice after completion
    bool playerBound = false;
    bool playerReady = false;
    bool playerSetupFailed = false;
    // Where the cycle HUD and the training player's texts go.
    players::PlayerIdentity hudTarget;
    std::uint32_t trainingPlayerHealth = 100;  // 500 under player rules 1 and 5
    std::uint64_t botSetupFailures = 0;
    std::string mapName;
    std::string practiceName;  // display name of the selected practice
    std::string playerName;
    std::string entryStatusText;
    std::string lastError;  // last failure of a start, restart, publish or setup

    friend bool operator==(const PreAimRuntimeStatus& a, const PreAimRuntimeStatus& b) noexcept {
        const auto same_target = a.hudTarget.slot == b.hudTarget.slot &&
                                 a.hudTarget.userId == b.hudTarget.userId &&
                                 a.hudTarget.sessionId == b.hudTarget.sessionId;
        return same_target && a.contentStoreReady == b.contentStoreReady &&
               a.sessionActive == b.sessionActive && a.mapGeneration == b.mapGeneration &&
               a.sessionId == b.sessionId && a.botsInPlace == b.botsInPlace &&
               a.progressPercent == b.progressPercent && a.autoPractice == b.autoPractice &&
               a.playerBound == b.playerBound && a.playerReady == b.playerReady &&
               a.playerSetupFailed == b.playerSetupFailed &&
               a.trainingPlayerHealth == b.trainingPlayerHealth &&
               a.botSetupFailures == b.botSetupFailures && a.mapName == b.mapName &&
               a.practiceName == b.practiceName && a.playerName == b.playerName &&
               a.entryStatusText == b.entryStatusText && a.lastError == b.lastError;
    }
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
