#pragma once
// A read-only view of the plug-in's state for the host's status display, asked for through
// CreateInterface under kDiagnosticsInterfaceName: the capability list and the players the
// plug-in knows. Answering changes nothing. Game thread only.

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

  protected:
    ~IVorelixDiagnostics() = default;
};

}  // namespace vorelix::plugin
