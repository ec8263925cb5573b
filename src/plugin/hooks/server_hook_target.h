#pragma once
// ServerHookTarget: what the plug-in does when the engine enters one of the seven game entry
// points that ServerHooks holds. The detours call it on the thread the engine called the game
// on, with the arguments the game received.
//
// Around the game's own function: OnSteamActivated, OnClientConnect and OnClientConnected run
// before it (the player's session must exist before the game sees the client); OnGameFrame,
// OnStartupServer, OnClientPutInServer and OnClientDisconnect after it (they act on what the
// game has just done). The game's answer to ClientConnect is the engine's answer.
//
// None may throw: they run inside the game's call.

#include <cstdint>

#include "sdk/server_game.h"

namespace vorelix::plugin {

class ServerHookTarget {
  public:
    virtual void OnGameFrame(bool simulating, bool first_tick, bool last_tick) noexcept = 0;
    virtual void OnStartupServer() noexcept = 0;
    virtual void OnSteamActivated() noexcept = 0;
    virtual void OnClientConnect(std::int32_t slot, const char* name,
                                 std::uint64_t steam_id) noexcept = 0;
    virtual void OnClientConnected(std::int32_t slot, const char* name, std::uint64_t steam_id,
                                   bool fake_player) noexcept = 0;
    virtual void OnClientPutInServer(std::int32_t slot, const char* name, sdk::ClientKind kind,
                                     std::uint64_t steam_id) noexcept = 0;
    virtual void OnClientDisconnect(std::int32_t slot, std::int32_t reason, const char* name,
                                    std::uint64_t steam_id) noexcept = 0;

  protected:
    ~ServerHookTarget() = default;
};

}  // namespace vorelix::plugin
