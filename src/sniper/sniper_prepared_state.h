#pragma once
// What the staged path preparation carries and what it prepared last: the ticket each queued
// stage checks before it acts, and the records of the player, the replay recording and the
// bot prepared for the current path (the module drops a record when what it names moves on).
// Plain values; the preparation work fills in their use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "content/replay/bot_replay_recording.h"
#include "content/scenario/sniper_scenario.h"
#include "players/player_identity.h"

namespace vorelix::sniper {

// One staged preparation, carried by value into each of its stages: current only while the
// session, the preparation generation and the preparation itself are the module's.
struct PathPreparationTicket {
    players::PlayerIdentity player;  // the training player; user id always -1
    std::uint64_t sessionId = 0;
    std::uint64_t generation = 0;
    std::string reason;
};

// One asynchronous replay load: what its completion and its watchdog compare with the module.
struct ReplayLoadContext {
    PathPreparationTicket ticket;
    std::uint64_t loadGeneration = 0;
    std::string pathId;
    std::string replayName;
};

// The proof that a player was fully prepared for a scenario in this session.
struct PreparedTrainingPlayerState {
    std::uint64_t sessionId = 0;
    std::uint64_t roundNumber = 0;
    players::PlayerIdentity player;  // user id -1
    std::int32_t pawnHandle = -1;    // the controller's PlayerPawn handle at recording
    std::string scenarioId;
    std::string pathId;
};

// The replay recording loaded for a replay path; shared with the store's cache.
struct PreparedReplayRecording {
    std::uint64_t sessionId = 0;
    std::string mapName;
    std::string pathId;
    std::string replayName;
    std::shared_ptr<const training::BotReplayRecording> recording;
};

// The training bot as prepared for a path: what proves the preparation still holds (the same
// session, bot, pawn, scenario, path, movement and weapon) and the weapon it was given.
struct PreparedTrainingBotState {
    std::uint64_t sessionId = 0;
    players::PlayerIdentity bot;   // user id -1
    std::int32_t pawnHandle = -1;  // the controller's PlayerPawn handle at recording
    std::string scenarioId;
    std::string pathId;
    content::SniperPathMovement movement = content::SniperPathMovement::kPoints;
    // A replay path's recording name; a point path's weapon, "weapon_ak47" when it names none.
    std::string weaponKey;
    std::int32_t weaponHandle = -1;  // the weapon a point path gave; -1 on a replay path
};

// What a duel replay with sight traces saw, for the developer line printed when it stops:
// armed at the replay's start while developer diagnostics are on, the checks counted and the
// latest reason kept by the replay's engagement predicate, the ray fields by the latest sight
// trace.
struct ReplayTraceSummary {
    static constexpr std::uint32_t kNoHitHandle = 0xffffffffu;

    bool armed = false;
    std::uint64_t checks = 0;
    std::string pathId;
    std::string replayName;
    std::string lastReason;
    bool ray = false;  // a sight trace of the latest check completed
    bool hit = false;
    bool startSolid = false;
    float fraction = 1.0f;
    std::uint32_t hitHandle = kNoHitHandle;

    // No ray yet: what each check starts from.
    void ResetRay() noexcept {
        ray = false;
        hit = false;
        startSolid = false;
        fraction = 1.0f;
        hitHandle = kNoHitHandle;
    }
};

}  // namespace vorelix::sniper
