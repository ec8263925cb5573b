#pragma once
// SniperSessionState: the Sniper session record, one per module: its flags, counters, the
// selected scenario and path, the published player and bot and the last failure texts. A copy
// of it is the chat command's status snapshot and the simulator's `module SniperTraining` view.
// Plain values.

#include <cstdint>
#include <string>

#include "players/player_identity.h"
#include "sniper/sniper_round_state.h"

namespace vorelix::sniper {

struct SniperSessionState {
    bool prepared = false;             // set by Prepare, cleared by Shutdown
    bool active = false;               // a session runs
    bool playerBound = false;          // cleared at start and stop (with playerReady)
    bool playerReady = false;          // the training player is prepared for the current path
    bool botBound = false;             // cleared by the bot clean-up (with managedBotReady)
    bool managedBotReady = false;      // the training bot is prepared
    bool botProvisionPending = false;  // a bot request is outstanding
    bool inputBound = false;           // the player's user commands are observed
    std::uint64_t mapGeneration = 0;   // from the last map begin
    std::uint64_t sessionId = 0;       // the coordinator's session id; 0 when stopped
    std::uint64_t startCount = 0;      // sessions started by Start
    std::uint64_t reconfigureCount = 0;
    std::uint64_t stopCount = 0;  // stops of an active session
    std::uint64_t playerSpawnEvents = 0;
    std::uint64_t playerTeamEvents = 0;
    std::uint64_t playerDeathEvents = 0;
    std::uint64_t playerPreparations = 0;  // full player setups that reached the vitals
    std::uint64_t playerReadiness = 0;     // full player setups that ended ready
    std::uint64_t playerSetupFailures = 0;
    std::uint64_t botRequests = 0;  // counted by the bot stages
    std::uint64_t botPreparations = 0;
    std::uint64_t botModels = 0;  // agent models applied to the training bot
    std::uint64_t botReuses = 0;
    std::uint64_t botSetupFailures = 0;
    std::uint64_t botRecreations = 0;       // bots recreated for a difficulty change
    std::uint64_t botRespawnFallbacks = 0;  // failed kicks, each falling back to a respawn
    std::uint64_t pathSwitches = 0;
    std::uint64_t automaticRestarts = 0;
    std::uint64_t restarts = 0;    // manual and difficulty restarts, those awaiting a spawn too
    std::uint64_t roundsWon = 0;   // outcomes: the target killed by the training player
    std::uint64_t roundsLost = 0;  // every other outcome
    std::uint64_t commandCountAtArm = 0;  // the command count when the latch was last taken
    std::uint64_t movementStarts = 0;     // latched movement keys that started a countdown
    std::uint64_t botCleanups = 0;        // bot clean-ups with a ready PlayerService
    std::uint64_t botCleanupFailures = 0;
    std::uint64_t menusOpened = 0;
    std::uint64_t surfaceFailures = 0;
    std::string mapName;  // the current map, from map begin or the payload
    std::string locale = "en";
    SniperRoundState roundState = SniperRoundState::kIdle;
    std::uint64_t scenarioCount = 0;
    std::int32_t scenarioIndex = -1;
    std::uint64_t pathCount = 0;
    std::int32_t pathIndex = -1;
    std::string scenarioId;
    std::string scenarioName;
    std::string pathId;
    std::string pathName;
    players::PlayerIdentity publishedPlayer;
    std::string publishedPlayerName;
    players::PlayerIdentity publishedBot;
    std::string publishedBotName;
    std::int64_t botAiDifficultyPreference = 1;  // kept across sessions
    std::string primaryWeapon = "weapon_awp";
    std::string knifeWeapon = "weapon_knife";
    std::string lastPlayerError;
    std::string lastError;  // start, surface and publisher failures
    std::string lastBotError;
};

}  // namespace vorelix::sniper
