#pragma once
// SimServerSideClients: engine2's network game server (what INetworkServerService slot 23
// answers while the server runs) and its server-side clients, laid out as
// sim/game/engine2_client_layout.h declares them, so that the plug-in reads them at the
// positions the build derives into the audit header.
//
// The clients follow the game server's own client table (server::SimServer): Observe, which
// the engine runs whenever the game server is asked for, gives every connected client an
// object in its slot (a new one when the slot holds another client, by user id) and drops the
// objects of clients that left. The client list's count is the highest occupied slot plus one,
// its array holds null for empty slots. Each client's virtual table is the image's
// CServerSideClientBase table, whose slot 61 SetName (the audited function) copies the name
// into the client, unless tests make it ignore the request. Slot 12 of the game server
// answers the client limit (64 unless tests set another).
//
// One at a time (the bound bodies serve the live one). Game thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/game_abi.h"
#include "sim/game/engine2_client_layout.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::server {
class SimServer;
}  // namespace vorelix::sim::server

namespace vorelix::sim::engine {

class SimServerSideClients {
  public:
    static constexpr std::int32_t kMaxClients = 64;

    // Binds engine2.dll's CNetworkGameServer_GetMaxClients and CServerSideClientBase_SetName.
    static void BindImports(game::GameImportTable& imports);

    // `gameServerTable` is CNetworkGameServer's virtual table, `clientTable` every client's.
    SimServerSideClients(const void* const* game_server_table, const void* const* client_table);
    ~SimServerSideClients();
    SimServerSideClients(const SimServerSideClients&) = delete;
    SimServerSideClients& operator=(const SimServerSideClients&) = delete;

    // The network game server object.
    game::Engine2NetworkGameServer* GameServer() noexcept { return &gameServer_; }

    // Brings the client objects in line with `server`'s clients.
    void Observe(const server::SimServer& server);
    // The same for the client of `slot` alone (the engine's per-client queries).
    void ObserveSlot(const server::SimServer& server, std::int32_t slot);

    // The client object of `slot` as last observed, or null. Tests may change it (its slot,
    // its virtual table) to stand for a damaged engine.
    game::Engine2ServerSideClient* Client(std::int32_t slot) noexcept;
    // The engine renames the client of `slot` (any bytes, NUL-free); false when the slot is
    // empty.
    bool Rename(std::int32_t slot, std::string_view name);
    // Whether the client of `slot` was authenticated by Steam; false for an empty slot.
    bool Authenticated(std::int32_t slot) const noexcept;
    // Marks the client whose Steam id is `steamId` authenticated (or not); false when no
    // observed client has it.
    bool SetAuthenticated(std::uint64_t steam_id, bool authenticated) noexcept;
    // The Steam id of the client of `slot`, null for an empty slot or a bot.
    const std::uint64_t* SteamId(std::int32_t slot) const noexcept;

    // What slot 12 answers (64 unless a test stands for a damaged engine).
    void SetClientLimit(std::int32_t limit) noexcept { clientLimit_ = limit; }
    // True: SetName leaves the client as it is (the engine ignores the request).
    void SetIgnoreSetName(bool ignore) noexcept { ignoreSetName_ = ignore; }
    // SetName calls that reached the engine, ignored ones included.
    std::uint64_t SetNameCalls() const noexcept { return setNameCalls_; }

  private:
    // The record of `slot` brought in line; true when it changed.
    bool Refresh(const server::SimServer& server, std::int32_t slot);

    struct Record {
        game::Engine2ServerSideClient object;
        std::string name;
        std::uint16_t userId = 0;
        std::uint64_t steamId = 0;  // 0 for a bot
        bool authenticated = false;
    };

    static VORELIX_GAME_CALL std::int32_t GetMaxClients(void* self);
    static VORELIX_GAME_CALL void SetName(void* self, const char* name);

    void Relist() noexcept;
    Record* RecordOf(const void* client) noexcept;

    const void* const* clientTable_ = nullptr;
    game::Engine2NetworkGameServer gameServer_;
    std::array<std::unique_ptr<Record>, kMaxClients> records_;
    std::array<game::Engine2ServerSideClient*, kMaxClients> list_{};
    std::int32_t clientLimit_ = kMaxClients;
    bool ignoreSetName_ = false;
    std::uint64_t setNameCalls_ = 0;
    game::ImportTarget<SimServerSideClients> imports_{*this,
                                                      "Another simulated engine is running."};
};

}  // namespace vorelix::sim::engine
