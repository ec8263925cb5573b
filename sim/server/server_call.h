#pragma once
// ServerCall: one call that reached a game function of the simulated server.dll (after any hook
// on its slot or inline hook on its code), with its arguments, as SimServer records it.

#include <array>
#include <cstdint>
#include <string>

namespace vorelix::sim::server {

enum class ServerCallKind : std::uint8_t {
    kStartupServer,
    kGameServerSteamAPIActivated,
    kClientConnect,
    kClientConnected,
    kClientPutInServer,
    kClientDisconnect,
    // The player functions (sim/server/sim_players.h).
    kSwitchTeam,
    kChangeTeam,
    kSetPawn,
    kRespawn,
    kGetCustomCamera,
    kSetCameraMode,
    kSetCameraFollow,
    kSnapViewAngles,
    // The weapon functions (sim/server/sim_weapons.h).
    kGiveNamedItem,
    kRemoveWeapons,
    kDropWeapon,
    kSelectWeapon,
};

// One call that reached the game's function (after any hook on its slot), with its arguments.
struct ServerCall {
    ServerCallKind kind = ServerCallKind::kStartupServer;
    const void* self = nullptr;
    std::int32_t slot = -1;
    std::string name;  // the client's name; the map name for StartupServer
    std::uint64_t steamId = 0;
    std::string networkId;
    std::string address;  // ClientConnected
    // ClientPutInServer: the client kind; ClientDisconnect: the reason; SwitchTeam, ChangeTeam:
    // the team; SetPawn: the two flags (bit 0 the first); SetMode: the mode; SetFollowConfig:
    // the first flag; RemoveWeapons: the flags; SelectWeapon: the answer (1 selected).
    std::int32_t value = 0;
    bool fakePlayer = false;  // ClientConnected
    // SetPawn: the pawn; SetFollowConfig: the follow entity; GiveNamedItem: the weapon made
    // (null for none); DropWeapon, SelectWeapon: the weapon. GiveNamedItem's item is `name`.
    const void* target = nullptr;
    std::array<float, 3> angles{};  // SnapViewAngles (zero when none were given)
    // SetFollowConfig: the second flag and the distance.
    bool secondFlag = false;
    float distance = 0.0F;
};

}  // namespace vorelix::sim::server
