#pragma once
// What the PlayerService resolves behind a session: the controller at entity index slot + 1 and
// the two pawns its handle fields name, and the ids of the player Schema table's fields that
// resolution and the queries read (engine/schema/player_schema.h holds the table itself).

#include <cstdint>

#include "players/player_identity.h"

namespace vorelix::players {

enum class PlayerEntityMode : std::uint8_t {
    kController = 0,  // the controller only
    kPawn = 1,        // and the pawn it controls now (CBasePlayerController::m_hPawn)
    kPlayerPawn = 2,  // and its player pawn (CCSPlayerController::m_hPlayerPawn)
};

struct PlayerEntities {
    PlayerRef player;
    std::int32_t controllerHandle = -1;
    std::int32_t pawnHandle = -1;
    std::int32_t playerPawnHandle = -1;
    void* controller = nullptr;
    void* pawn = nullptr;        // null unless mode kPawn
    void* playerPawn = nullptr;  // null unless mode kPlayerPawn
};

// Field ids of the player Schema table, with the widths the readers expect.
namespace player_field {
inline constexpr std::uint8_t kPlayerPawn = 0;        // CCSPlayerController::m_hPlayerPawn, 4
inline constexpr std::uint8_t kTeamNum = 3;           // CBaseEntity::m_iTeamNum, 1
inline constexpr std::uint8_t kHealth = 4;            // CBaseEntity::m_iHealth, 4
inline constexpr std::uint8_t kMovementServices = 6;  // CBasePlayerPawn::m_pMovementServices, 8
inline constexpr std::uint8_t kMaxHealth = 8;         // CBaseEntity::m_iMaxHealth, 4
inline constexpr std::uint8_t kPawnHealth = 12;       // CCSPlayerController::m_iPawnHealth, 4
// CCSPlayer_MovementServices: m_bDucked (1), m_flDuckAmount (4), m_bDucking (1).
inline constexpr std::uint8_t kDucked = 20;
inline constexpr std::uint8_t kDuckAmount = 21;
inline constexpr std::uint8_t kDucking = 22;
inline constexpr std::uint8_t kLifeState = 42;       // CBaseEntity::m_lifeState, 1
inline constexpr std::uint8_t kIsHltv = 43;          // CBasePlayerController::m_bIsHLTV, 1
inline constexpr std::uint8_t kConnected = 44;       // CBasePlayerController::m_iConnected, 4
inline constexpr std::uint8_t kPawnController = 45;  // CBasePlayerPawn::m_hController, 4
inline constexpr std::uint8_t kPawn = 63;            // CBasePlayerController::m_hPawn, 4
// The observer fields: the Pawn's m_pObserverServices (8); CPlayer_ObserverServices's
// m_iObserverMode (1), m_hObserverTarget (4), m_bForcedObserverMode (1); the controller's
// m_iDesiredObserverMode (4) and m_hDesiredObserverTarget (4); m_iObserverLastMode (4); the
// controller's m_hObserverPawn (4).
inline constexpr std::uint8_t kObserverServices = 69;
inline constexpr std::uint8_t kObserverMode = 70;
inline constexpr std::uint8_t kObserverTarget = 71;
inline constexpr std::uint8_t kForcedObserverMode = 72;
inline constexpr std::uint8_t kDesiredObserverMode = 73;
inline constexpr std::uint8_t kDesiredObserverTarget = 74;
inline constexpr std::uint8_t kObserverLastMode = 75;
inline constexpr std::uint8_t kObserverPawn = 76;
// A pawn services object's owner: CPlayerPawnComponent::m_pPawn (8).
inline constexpr std::uint8_t kServicesPawn = 96;
}  // namespace player_field

}  // namespace vorelix::players
