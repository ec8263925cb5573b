#pragma once
// NadesModuleStatus: the Nades module's status record, one per module. The module updates it in
// place; BuildStatusSnapshot hands out a copy completed with live counts (timers, hooks, open
// menus, manual bots, replay state). A default record is what a module holds after
// construction or its runtime reset: locale "en", source "official", the default loadout and
// every flag, counter and other text cleared. A plain value; copying it may throw
// std::bad_alloc.

#include <cstdint>
#include <string>

namespace vorelix::nades {

struct NadesModuleStatus {
    // Prepare found the game thread, a ready EngineService, a ready CommandService and a
    // game-event manager.
    bool prepared = false;
    bool active = false;  // a session is running
    bool dataLoaded = false;
    bool requestInFlight = false;
    bool awaitingResponse = false;
    bool entityOutputsAvailable = false;
    bool projectileSchemaReady = false;
    // The training player: bound, usable (alive on T or CT with the entry loadout given) and
    // his input bound to the module.
    bool trainingPlayerBound = false;
    bool trainingPlayerReady = false;
    bool inputBound = false;

    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionId = 0;
    std::uint64_t startCount = 0;
    std::uint64_t reconfigureCount = 0;
    std::uint64_t stopCount = 0;

    // The lineup data requests.
    std::uint64_t dataRequests = 0;
    std::uint64_t dataResponses = 0;
    std::uint64_t dataRetries = 0;
    std::uint64_t dataTimeouts = 0;
    std::uint64_t dataFailures = 0;
    std::uint32_t localRetryStreak = 0;
    std::uint32_t remoteRetryStreak = 0;
    // The lineup data applied last: its clusters and lineups.
    std::uint64_t clusterCount = 0;
    std::uint64_t itemCount = 0;

    // The interaction points prepared and still waiting for their ground.
    std::uint64_t interactionPointsPrepared = 0;
    std::uint64_t interactionPointsPending = 0;
    std::uint64_t botCleanupFailures = 0;

    // The lineup selection (the spot the player is at and its chosen lineup).
    bool activeValid = false;
    bool hasSelection = false;
    std::uint64_t touchedCount = 0;
    std::int32_t activeClusterIndex = -1;
    std::int32_t selectedItemIndex = -1;
    std::uint64_t proximityRefreshCount = 0;
    std::uint64_t selectionChangeCount = 0;
    // Teleports to lineups, menus and HUDs of the navigation, accepted E presses.
    std::uint64_t teleportAttempts = 0;
    std::uint64_t teleportSuccesses = 0;
    std::uint64_t teleportFailures = 0;
    std::uint64_t multiItemMenusOpened = 0;
    std::uint64_t hintRenderCount = 0;
    // The hint panel's hides and removals.
    std::uint64_t hintHideCount = 0;
    std::uint64_t usePressCount = 0;
    // The training player's loadout given whole or replaced in one slot (a player who cannot
    // receive one is not counted).
    std::uint64_t loadoutAttempts = 0;
    std::uint64_t loadoutSuccesses = 0;
    std::uint64_t loadoutFailures = 0;
    // The training player's user commands the observer saw.
    std::uint64_t observedCommands = 0;
    // Chat lines the module took: recognised commands, consumed nudges and lineup numbers.
    std::uint64_t chatCommandsHandled = 0;
    // The projectile follow: the R hold and a follow running; follows started and stopped,
    // follow panels shown, and the failures of the projectile, demonstration and capture tools.
    bool followHoldActive = false;
    bool followActive = false;
    std::uint64_t followStarted = 0;
    std::uint64_t followStopped = 0;
    std::uint64_t followHudShown = 0;
    std::uint64_t toolFailures = 0;

    // The lineup markers as their set reports them: prepared, the entities it holds now and its
    // counts since the runtime reset.
    bool markerSetPrepared = false;
    bool markerTextFieldsResolved = false;
    bool markerGrenadeFieldsResolved = false;
    bool markerTriggerFieldsResolved = false;
    std::uint64_t markerEntities = 0;  // the sum of the next four
    std::uint64_t markerGrenadeModels = 0;
    std::uint64_t markerMiniGrenades = 0;
    std::uint64_t markerTextMarkers = 0;
    std::uint64_t markerTriggers = 0;
    std::uint64_t markerBuildsStarted = 0;
    std::uint64_t markerEntitiesCreated = 0;
    std::uint64_t markerGrenadeModelsCreated = 0;
    std::uint64_t markerGrenadeFailures = 0;
    std::uint64_t markerTextEntitiesCreated = 0;
    std::uint64_t markerTextFallbacks = 0;
    std::uint64_t markerTriggersCreated = 0;
    std::uint64_t markerTriggerFailures = 0;
    std::uint64_t markerFailures = 0;
    std::uint64_t markerEntitiesRemoved = 0;

    // The thrown projectiles found and not found, and their flights: started, dropped without
    // a line, reported, the bounces counted and the failures to schedule or store one.
    std::uint64_t projectileCaptures = 0;
    std::uint64_t projectileCaptureFailures = 0;
    std::uint64_t flightsStarted = 0;
    std::uint64_t flightsDropped = 0;
    std::uint64_t flightsReported = 0;
    std::uint64_t bouncesCounted = 0;
    std::uint64_t flightFailures = 0;
    // The spawn points and their markers: the loader's readiness, the marker set's fields and
    // counts as it reports them, the occupied spawn triggers and the highlighted spawn.
    bool spawnDataReady = false;
    bool spawnMarkerSchemaReady = false;
    bool spawnTriggerSchemaReady = false;
    bool spawnTriggerOutputsReady = false;
    std::uint64_t spawnPointCount = 0;
    std::uint64_t spawnMarkerCount = 0;
    std::uint64_t spawnBeamCount = 0;
    std::uint64_t spawnLabelCount = 0;
    std::uint64_t spawnTriggerCount = 0;
    std::uint64_t occupiedSpawnCount = 0;
    std::uint64_t spawnLoadFailures = 0;
    std::uint64_t spawnMarkerBatches = 0;
    std::uint64_t spawnMarkersCreated = 0;
    std::uint64_t spawnTriggersCreated = 0;
    std::uint64_t spawnMarkerFailures = 0;
    std::uint64_t spawnTriggerFailures = 0;
    std::uint64_t spawnMarkersDestroyed = 0;
    std::string activeSpawnKey;
    std::string activeSpawnLabel;
    std::string spawnLastError;

    // Live values BuildStatusSnapshot fills.
    std::uint64_t liveWallTimers = 0;
    std::uint64_t liveTickTimers = 0;
    std::uint64_t liveHooks = 0;
    std::uint64_t openMenus = 0;
    std::uint64_t queuedManualBotRequests = 0;
    std::uint64_t issuedManualBotRequests = 0;
    std::uint64_t manualBots = 0;
    bool recording = false;
    bool playback = false;
    bool pendingReplayBot = false;
    std::uint64_t recordingFrames = 0;
    std::uint64_t playbackFrames = 0;
    std::uint64_t boundaryCapturePoints = 0;
    std::uint64_t guideCapturePoints = 0;

    std::string mapName;
    std::string locale = "en";
    std::string source = "official";
    std::string targetId;
    std::string trainingPlayerName;
    std::string loadoutPrimary = "weapon_ak47";
    std::string loadoutSecondary = "weapon_deagle";
    std::string loadoutKnife = "weapon_knife";
    std::string lastError;
    std::string staticSurfaceError;
    std::string projectileSchemaError;
    std::string botStatusError;
    std::string selectedItemId;
    std::string selectedLineupName;  // the selected lineup's display name
    std::string selectedWeaponClass;
    std::string markerStatus;
    std::string spawnStatus;
    std::string toolError;
    std::string playerError;
    std::string analysisStatus;
};

}  // namespace vorelix::nades
