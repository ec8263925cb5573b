#pragma once
// One playback of a recording on a bot, as BotReplayPlaybackService keeps it while it is active:
// who replays for whom, a copy of the recording, the applier that moves the bot, the command
// path's counts, the frame cursor, the weapon it is making active, the two start gates (the
// initial grenade and the source's release of frame zero) and the stall watchdog. The stop
// summary hands a copy of it, with the reason and the applier's settings, to the module.
//
// Plain data; the service changes it on the game thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"
#include "training/services/replay_movement_applier.h"

namespace vorelix::training {

// What the command path counted.
struct BotReplayInputStatistics {
    std::uint64_t inputApplications = 0;
    std::uint64_t inputMutationsApplied = 0;
    std::uint64_t inputMutationFailures = 0;
    std::uint64_t movementInputWriteFailures = 0;
    std::uint64_t driftSamples = 0;
    double driftSum = 0.0;  // world units
    float maximumDrift = 0.0F;
    std::uint64_t driftUnmeasured = 0;
    std::uint64_t frameZeroApplications = 0;
    std::uint64_t driftCorrections = 0;
    std::uint64_t attackEdgeCorrections = 0;
    std::uint64_t attackEdges = 0;
    std::uint64_t driftSamplesOverThreshold = 0;
    std::uint64_t correctionFailures = 0;
};

// The weapon a session is making the bot's active one.
struct BotReplayWeaponState {
    std::string confirmedWeapon;
    std::string pendingWeapon;  // empty: none
    std::int32_t requestedWeaponHandle = -1;
    std::uint64_t nextSelectionFrame = 0;  // the pacing clock
    std::uint8_t selectionAttempts = 0;
    bool selectionAbandoned = false;
};

// The source gate's record: the source (the Nades throw replay) reads it and sets
// `gateReleased` to let frame zero go.
struct BotReplayPreparedBot {
    players::PlayerIdentity bot;
    std::int64_t serial = 0;  // the session's generation
    std::uint32_t gateTicks = 0;
    bool sourceGateArmed = false;
    bool gateReleased = false;
    bool gateConsumed = false;
    bool poseStaged = false;
    bool neutralCommandCompleted = false;
    bool gateTimedOut = false;
    bool gateInputFailed = false;

    // The gate is armed for this serial (not 0) and `bot` (slot 0..63, session id not 0) is the
    // record's bot.
    bool Matches(std::uint64_t serial, const players::PlayerRef& bot) const noexcept;
};

struct BotReplayPlaybackSession {
    players::PlayerIdentity bot;
    players::PlayerIdentity owner;  // slot -1 and session id 0 without one
    std::uint8_t botTeam = 2;
    BotReplayRecording recording;
    std::vector<players::PlayerRef> existingBots;
    ReplayMovementApplier movementApplier;
    BotReplayInputStatistics inputStatistics;
    bool previousAttackStateKnown = false;
    bool previousAttackState = false;
    // The playback serial of the start; the per-tick task carries it.
    std::uint64_t generation = 0;
    // The next frame to play.
    std::uint64_t frameCursor = 0;
    std::uint32_t lastCommandNumber = 0;
    bool hasLastCommand = false;
    BotReplayWeaponState weapon;
    // Frame zero holds a grenade with an attack button down.
    bool awaitingInitialWeapon = false;
    bool initialWeaponReady = false;
    bool initialWeaponInputFailed = false;
    std::uint32_t initialWeaponTicks = 0;
    bool initialNeutralInputApplied = false;
    // Frame zero's attack bits (0x801).
    std::uint64_t initialAttackButtons = 0;
    std::int32_t initialWeaponHandle = -1;
    // The two neutral commands (no movement, no attack: a default BotReplayUserCmd but for the
    // view angles of frame zero's command, and the pose hold's duck bit).
    BotReplayUserCmd weaponStageNeutralCommand;
    BotReplayPreparedBot preparedBot;
    BotReplayUserCmd poseHoldNeutralCommand;
    std::uint64_t lastObservedCursor = 0;
    std::uint32_t stallTicks = 0;
};

// The applier's settings as a stop found them.
struct BotReplayApplierSettings {
    std::uint64_t attackButtonMask = 0;
    float driftCountThreshold = 0.0F;
    float hardSnapThreshold = 0.0F;
    float attackEdgeSnapThreshold = 0.0F;
};

// The applier's counts and the session's together.
struct BotReplayStopStatistics {
    std::uint64_t applyAttempts = 0;
    std::uint64_t applySuccesses = 0;
    std::uint64_t applyFailures = 0;
    std::uint64_t movementInputWriteFailures = 0;
    BotReplayInputStatistics input;
};

struct BotReplayPlaybackStopSummary {
    BotReplayPlaybackSession session;
    std::string stopReason;
    std::string modeName;
    BotReplayApplierSettings applierSettings;
    BotReplayStopStatistics statistics;
};

}  // namespace vorelix::training
