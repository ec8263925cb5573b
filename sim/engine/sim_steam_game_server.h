#pragma once
// SimSteamGameServer: what the plug-in's periodic Steam user-data update reaches. steam_api64's
// context accessor (SteamInternal_ContextInit) runs a context record's initialiser whenever the
// record's counter differs from Steam's own (1; a restart of Steam moves it), and the
// initialiser's two exports answer: GetHSteamUser gives the game-server user (1), and
// FindOrCreateGameServerInterface gives the "SteamGameServer015" object for that user (null
// for another user or version, or while the interface is withdrawn). The object's slot 41,
// BUpdateUserData, records each call with its answer (true unless told to refuse).
//
// The game's score of a player (IServerGameClients slot 24) is kept here too: 0 for a slot
// nobody set.
//
// One at a time (the exports carry no context). Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/steam_api.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimSteamGameServer {
  public:
    static constexpr std::int32_t kGameServerUser = 1;

    struct UserDataCall {
        std::uint64_t steamId = 0;
        std::string name;
        std::uint32_t score = 0;
        bool result = false;
        bool operator==(const UserDataCall&) const = default;
    };

    // Binds steam_api64.dll's context accessor exports, the game-server object's
    // BUpdateUserData and IServerGameClients' score slot.
    static void BindImports(game::GameImportTable& imports);

    // `vtable`: steam_api64.dll's CSteamGameServer table, which must outlive this.
    explicit SimSteamGameServer(const void* const* vtable) noexcept : object_{vtable} {}
    SimSteamGameServer(const SimSteamGameServer&) = delete;
    SimSteamGameServer& operator=(const SimSteamGameServer&) = delete;

    // The BUpdateUserData calls, in order.
    const std::vector<UserDataCall>& UserDataCalls() const noexcept { return calls_; }
    // Hands over the calls recorded so far and forgets them.
    std::vector<UserDataCall> TakeUserDataCalls() noexcept { return std::exchange(calls_, {}); }
    // Keeps at most `most` calls, the newest, for a server that runs long without taking them
    // (0, the default: every call). An older call that goes is counted.
    void BoundUserDataCalls(std::size_t most) noexcept;
    // How many calls went unkept since the last time this was asked, and starts counting again.
    std::uint64_t TakeDroppedUserDataCalls() noexcept { return std::exchange(droppedCalls_, 0); }
    // BUpdateUserData answers false (and records the call) while set.
    void SetRefuseUserData(bool refuse) noexcept { refuse_ = refuse; }
    // FindOrCreateGameServerInterface answers null while withdrawn.
    void SetInterfaceAvailable(bool available) noexcept { available_ = available; }
    // Steam restarted: every context record is initialised again at its next use.
    void RestartContexts() noexcept { ++counter_; }
    // How many times the accessor ran a record's initialiser.
    std::uint64_t ContextInitialisations() const noexcept { return initialisations_; }
    // The score IServerGameClients slot 24 answers for `slot` (0..63; others are ignored).
    void SetScore(std::int32_t slot, std::int32_t score) noexcept;
    void* Object() noexcept { return &object_; }

  private:
    static VORELIX_GAME_CALL void* ContextInit(sdk::SteamContextRecord* record);
    static VORELIX_GAME_CALL std::int32_t GetHSteamUser();
    static VORELIX_GAME_CALL void* FindOrCreateGameServerInterface(std::int32_t user,
                                                                   const char* version);
    static VORELIX_GAME_CALL bool UpdateUserData(void* self, std::uint64_t steam_id,
                                                 const char* name, std::uint32_t score);
    static VORELIX_GAME_CALL std::int32_t GetPlayerScore(void* self, std::int32_t slot);

    struct GameServerObject {
        const void* const* vtable;
    };

    // Drops the oldest calls until there is room for `room` more within the bound.
    void MakeRoomForCalls(std::size_t room) noexcept;

    GameServerObject object_;
    std::vector<UserDataCall> calls_;
    std::size_t mostCalls_ = 0;
    std::uint64_t droppedCalls_ = 0;
    std::array<std::int32_t, 64> scores_{};
    std::uintptr_t counter_ = 1;
    std::uint64_t initialisations_ = 0;
    bool refuse_ = false;
    bool available_ = true;
    game::ImportTarget<SimSteamGameServer> imports_{*this, "Another simulated engine is running."};
};

}  // namespace vorelix::sim::engine
