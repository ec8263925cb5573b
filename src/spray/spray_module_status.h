#pragma once
// SprayModuleStatus: the Spray module's status record, one per module: whether it can start on
// this map and runs a session, its counters, the current scenario's number, the bot counts and
// flags of the running wave, and the texts it publishes or keeps (the map, the flow state's
// name, the scenario, the player, the loadout and the last failures). A copy of it is the
// simulator's `module SprayControl` view and the chat command's status snapshot. Plain values.

#include <cstdint>
#include <string>

#include "spray/shared/spray_mode_table.h"

namespace vorelix::spray {

struct SprayModuleStatus {
    SprayMode mode = SprayMode::kTransfer;
    bool ready = false;          // the module can start on this map (set by Prepare)
    bool sessionActive = false;  // a session runs

    // The session.
    std::uint64_t mapGeneration = 0;      // from the last map begin; 0 without a map
    std::uint64_t sessionGeneration = 0;  // the running session's id; 0 when none
    std::uint64_t starts = 0;             // sessions started by Start
    std::uint64_t reconfigurations = 0;   // sessions restarted in place by Reconfigure
    std::uint64_t stops = 0;              // stops of an active session
    // The training player's and the bots' preparation.
    std::uint64_t playerPreparations = 0;  // vitals stages that reached the movement freeze
    std::uint64_t playerReadies = 0;       // successful ready stages of the training player
    std::uint64_t playerSpawnEvents = 0;   // player_spawn events seen during a session
    std::uint64_t playerSetupFailures = 0;
    std::uint64_t botSetupFailures = 0;
    std::uint64_t botsRequested = 0;
    std::uint64_t botEquipAttempts = 0;  // point and replay bots
    std::uint64_t botsEquipped = 0;
    std::uint64_t botKickAttempts = 0;  // kick-all and team-correction kicks
    std::uint64_t botKickFailures = 0;
    // The wave.
    std::uint64_t movementKeyStarts = 0;
    std::uint64_t countdownsStarted = 0;
    std::uint64_t wavesStarted = 0;
    std::uint64_t fireInterruptions = 0;
    std::uint64_t peeksScheduled = 0;
    std::uint64_t peeksReached = 0;
    std::uint64_t replayPeeksStarted = 0;
    std::uint64_t shootUnlocks = 0;
    std::uint64_t restartsScheduled = 0;
    // The round's results.
    std::uint64_t deathsSeen = 0;       // player_death events seen during a session
    std::uint64_t roundsCompleted = 0;  // rounds won (every target down)
    // The controls.
    std::uint64_t menusOpened = 0;
    std::uint64_t surfaceFailures = 0;  // LogSurfaceFailure lines
    // The replay playback group's callbacks.
    std::uint64_t replayStops = 0;
    std::uint64_t replayCompletions = 0;
    std::uint64_t scenarioCount = 0;  // scenarios of the loaded collection

    std::int32_t scenarioNumber = -1;  // the current scenario's index; -1 when none

    // The bots of the running wave.
    std::uint64_t desiredBots = 0;
    std::uint64_t preparedBots = 0;
    std::uint64_t managedBots = 0;
    std::uint64_t readyBots = 0;
    std::uint64_t killedBots = 0;
    std::uint64_t botsAtPeek = 0;  // reached their peek and alive
    std::uint64_t movingBots = 0;
    std::uint64_t replayingBots = 0;  // playbacks still running
    std::uint64_t shootGateBindings = 0;
    std::uint64_t shootPending = 0;
    std::uint64_t shootUnlocked = 0;
    std::uint64_t botAiLevel = 1;

    bool botProvisionPending = false;
    bool trainingPlayerBound = false;
    bool playerPawnPrepared = false;
    bool inputBound = false;

    std::string mapName;
    std::string flowStateName = "Idle";
    std::string scenarioId;
    std::string scenarioName;
    std::string playerName;
    std::string primaryWeapon = "weapon_ak47";
    std::string secondaryWeapon = "weapon_deagle";
    std::string knifeWeapon = "weapon_knife";
    std::string lastPlayerSetupError;
    std::string lastBotSetupError;
    std::string lastStartError;
    std::string lastError;  // setup, publication and progress failures
};

}  // namespace vorelix::spray
