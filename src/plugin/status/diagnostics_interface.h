#pragma once
// A read-only view of the plug-in's state for the host's status display, asked for through
// CreateInterface under kDiagnosticsInterfaceName: the capability list, the players the plug-in
// knows and each one's state, the training session and a training module's own status line.
// Answering changes nothing. Game thread only.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::plugin {

inline constexpr const char* kDiagnosticsInterfaceName = "VorelixDiagnostics001";

struct CapabilitySnapshot {
    std::uint64_t id;
    const char* name;  // not terminated; see nameLength
    std::uint32_t nameLength;
    std::uint8_t criticality;
    std::uint8_t state;
    std::uint64_t errorCode;
};

// The player enumerations' counts; -1 where an enumeration failed, firstHuman -1 for none.
struct PlayersSnapshot {
    bool ready;  // the player service is ready; nothing else is filled when it is not
    std::int32_t listed;
    std::int32_t bots;
    std::int32_t alive;
    std::int32_t firstHuman;  // a slot
};

// One listed player. A query that failed leaves its bit out of `known`.
inline constexpr std::uint8_t kPlayerTeamKnown = 0x01;
inline constexpr std::uint8_t kPlayerAliveKnown = 0x02;
inline constexpr std::uint8_t kPlayerNameKnown = 0x04;
struct PlayerSnapshot {
    std::int32_t slot;
    std::int32_t userId;  // -1 when the engine gives none
    std::uint64_t sessionId;
    bool bot;
    bool authValidated;
    bool alive;
    std::uint8_t team;
    std::uint8_t known;
    char name[128];  // terminated; empty unless kPlayerNameKnown
};

// One listed player's state as the player service reads it. A read that failed leaves its bit
// out of `known` (and its values zero or empty).
inline constexpr std::uint8_t kStatePositionKnown = 0x01;
inline constexpr std::uint8_t kStateViewKnown = 0x02;
inline constexpr std::uint8_t kStateVelocityKnown = 0x04;
inline constexpr std::uint8_t kStateCrouchKnown = 0x08;
inline constexpr std::uint8_t kStateWeaponKnown = 0x10;
inline constexpr std::uint8_t kStateObserverKnown = 0x20;
struct PlayerStateSnapshot {
    std::int32_t slot;
    float position[3];
    float viewAngles[3];  // pitch, yaw, roll
    float velocity[3];
    std::int32_t observerTarget;  // an entity handle; -1 for none
    std::uint8_t observerMode;
    bool crouched;
    std::uint8_t known;
    char weapon[128];  // the active weapon's designer name, terminated
};

// The training coordinator's status, its registered modules and the event publisher. Each text
// is terminated and cut at its buffer's end; empty when there is none.
struct TrainingSnapshot {
    bool ready;          // the coordinator is bound
    std::uint8_t state;  // TrainingCoordinatorState
    char phase[16];      // the state's name
    char module[32];     // the module of the active, starting or pending session
    char map[128];       // the active map's name as the engine gave it
    std::uint64_t mapGeneration;
    std::uint64_t sessionGeneration;
    std::uint64_t starts;
    std::uint64_t reconfigures;
    std::uint64_t stops;
    std::uint64_t mapChangeStops;
    std::uint64_t failures;
    char lastErrorCode[64];
    char modules[192];  // the registered modules' names in registration order, ","-separated
    bool publisherReady;
    std::uint64_t started;  // the publisher's counts of queued envelopes
    std::uint64_t progress;
    std::uint64_t completed;
    std::uint64_t errors;
    std::uint64_t publishFailures;
};

class IVorelixDiagnostics {
  public:
    virtual VORELIX_GAME_CALL std::size_t CapabilityCount() = 0;  // 0
    virtual VORELIX_GAME_CALL bool GetCapability(std::size_t index,
                                                 CapabilitySnapshot* out) = 0;  // 1
    // False with `out->ready` false while the player service is not ready; false for a null
    // `out`.
    virtual VORELIX_GAME_CALL bool GetPlayers(PlayersSnapshot* out) = 0;  // 2
    // The player at `index` in the listing order; false, and `out` untouched, for a null `out`,
    // an index past the list or a service that is not ready.
    virtual VORELIX_GAME_CALL bool GetPlayer(std::size_t index, PlayerSnapshot* out) = 0;  // 3
    // The state of the player at `index` in the listing order; false, and `out` untouched, as
    // GetPlayer.
    virtual VORELIX_GAME_CALL bool GetPlayerState(std::size_t index,
                                                  PlayerStateSnapshot* out) = 0;  // 4
    // False, and `out` untouched, for a null `out`.
    virtual VORELIX_GAME_CALL bool GetTraining(TrainingSnapshot* out) = 0;  // 5
    // The status line of the training module registered as `name` (terminated; exact case):
    // key=value words separated by blanks, beginning "active=yes|no session=N", its texts
    // console-safe. A line longer than `capacity` - 1 bytes is cut at a character boundary.
    // False, and `out` untouched, for a null `name` or `out`, a zero `capacity`, and a module
    // that is unknown or has no status line.
    virtual VORELIX_GAME_CALL bool GetModuleStatus(const char* name, char* out,
                                                   std::size_t capacity) = 0;  // 6

  protected:
    ~IVorelixDiagnostics() = default;
};

}  // namespace vorelix::plugin
