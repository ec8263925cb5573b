#pragma once
// PreAimEntry and PreAimPlayerLoadout: the Prefire training player's entry (the respawn, the
// 3, 2, 1 countdown, the ready probe, the setup applied) and the loadout the module last gave
// him. Plain records of the module; the module's player files keep them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::preaim {

struct PreAimEntry {
    // This session enters through a respawn and the countdown (a module switch); cleared when
    // the countdown ends.
    bool switchedModule = false;
    // The entry respawn went out (or need not be retried).
    bool entryRespawnRequested = false;
    // The countdown's tasks are scheduled and not finished.
    bool entryCountdownScheduled = false;
    // Raised by every start, stop and countdown: countdown tasks of an older value do nothing.
    std::uint64_t entryGeneration = 0;
    // The pending ready probe on the wall-clock group; 0 when none.
    std::uint64_t readyProbeTaskId = 0;
    // The last wait reason ("player-waiting-human", "-team", "-spawn").
    std::string entryWaitReason;
    // The player's pawn and the module session when the setup was applied; -1 and 0 when none.
    std::int32_t readyPawnHandle = -1;
    std::uint64_t readySessionId = 0;
    // Diagnostics.
    std::uint64_t setupAttempts = 0;
    std::uint64_t setupsApplied = 0;
    std::uint64_t setupFailures = 0;
    std::uint64_t surfaceBinds = 0;
    std::uint64_t surfaceFailures = 0;
};

struct PreAimPlayerLoadout {
    static constexpr std::string_view kDefaultPrimary = "weapon_ak47";
    static constexpr std::string_view kDefaultSecondary = "weapon_deagle";
    static constexpr std::string_view kDefaultKnife = "weapon_knife";

    std::string primaryWeapon{kDefaultPrimary};
    std::string secondaryWeapon{kDefaultSecondary};
    std::string knifeWeapon{kDefaultKnife};
    // The primary, secondary and knife the last application gave; -1 when none.
    std::array<std::int32_t, 3> weaponHandles{-1, -1, -1};
    // The weapon slot to hold after the next application: 0 primary, 1 secondary, 2 knife.
    std::uint8_t pendingSlot = 0;
};

}  // namespace vorelix::preaim
