#pragma once
// ServerSideClientService: the engine's own object for each connected player (a server-side
// client of engine2.dll), found through the network server service, for reading and setting a
// player's name as the engine holds it.
//
// Every raw position it uses (the game server's client list, a client's slot and name, the
// client's SetName slot) belongs to the audited engine2.dll layout and is used only when
// engine2.dll's digest equals the audited digest: without it the service is never ready and
// refuses every client operation. Prepare takes the digest once (the whole file is read).
//
// The same service reports each player's name and score to Steam's game-server interface every
// five seconds (SyncUserData, a stage of the game frame); the interface comes from
// steam_api64's context accessor through the service's own context record.
//
// Reading or setting a name asks the operating system nothing once the slot's client was found
// (ResolveClient keeps it for the map, the game server and the connection; ForgetClient and a
// new connection's user id make the next call find it again). A pass after the first asks the
// operating system nothing either (docs/decisions.md, "Guarded reads in the game frame"): the
// accessor's export is looked up once per preparation and kept (a failed look-up is tried again at
// the next pass); the context the accessor hands back is read directly when it is the service's own
// record; a slot's Steam id is read through a guarded read the first time the engine hands back its
// address, then directly for as long as the engine hands back the same address for that slot (a
// failed read is never remembered).
//
// Life cycle: Reset -> Prepare (at Load) -> ready while the audit, the required interfaces,
// the entity system, the player table and the game thread are all there -> Reset. Counters
// only grow until the next reset. Game thread only: the client operations refuse any other
// thread. Operations that report a reason clear the caller's `error` on entry and write one
// sentence on failure; nothing is retried and nothing here throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pe/module_image.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "sdk/steam_api.h"

namespace vorelix::entities {
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::engine {

class PlayerSchema;

// A snapshot of the service for the availability verdict and diagnostics.
struct ServerSideClientStatus {
    bool ready = false;  // IsReady() at the time of GetStatus
    bool auditedStatus = false;
    bool engineMismatch = false;  // a digest was computed and differs from the audited one
    bool digestMatchesAudit = false;
    std::uint64_t resolveCalls = 0;
    std::uint64_t resolveFailures = 0;
    std::uint64_t nameReads = 0;
    std::uint64_t nameWrites = 0;
    std::uint64_t nameFailures = 0;  // reads and writes together
    std::uint64_t syncAttempts = 0;
    std::uint64_t syncSuccesses = 0;
    std::uint64_t syncFailures = 0;
    std::uint64_t syncRuns = 0;
    std::int32_t lastClientCount = 0;
    std::int32_t lastSyncedSlot = -1;
    const void* lastClient = nullptr;  // for diagnostics only
    std::string lastError;
};

class ServerSideClientService {
  public:
    static constexpr std::int32_t kMaxSlots = 64;
    // A name is at most this many characters (the engine keeps 128 bytes with the NUL).
    static constexpr std::size_t kMaxNameLength = 127;

    ServerSideClientService() = default;
    ServerSideClientService(const ServerSideClientService&) = delete;
    ServerSideClientService& operator=(const ServerSideClientService&) = delete;

    // Everything cleared: pointers, thread, audit, image and digest, flags, counters, the
    // accessor's export, the Steam id addresses read before and the clients kept.
    void Reset() noexcept;
    // Reset, keeps the four (borrowed, outliving the preparation) and audits engine2.dll
    // through the network server service's virtual table.
    void Prepare(const EngineInterfaces* interfaces, entities::EntitySystem* entity_system,
                 const PlayerSchema* player_schema, os::ThreadId game_thread_id) noexcept;
    // Every required interface resolved, the network server service present, the entity
    // system, the player table and the thread set, and engine2.dll audited; evaluated now.
    bool IsReady() const noexcept;

    // The engine's client object of `slot` (0..63), checked against the game server's client
    // limit and list and against the slot the client reports; `client` is null on failure.
    // Refusals, first that applies: engine2.dll not audited; not ready, not the game thread or
    // a slot out of range; no game server; a client limit out of 1..64 or not above the slot;
    // a list that cannot be read; a client count out of 1..64 or not above the slot; an empty
    // slot; a client whose fields would wrap; a client reporting another slot.
    // A client found is kept for its slot (a failure keeps nothing): the next resolution for
    // the same map (the entity system's generation), the same game server and the same
    // connection (the engine's user id of the slot) hands it back after two virtual calls and
    // one user-id call, without reading memory; its virtual table, slot and name fields, read
    // together by one guarded read when it was found, are then read directly.
    bool ResolveClient(std::int32_t slot, void*& client, std::string& error) noexcept;
    // The slot's client changed (a client connected or disconnected there): the next resolution
    // finds it again through guarded reads. Nothing for a slot out of range.
    void ForgetClient(std::int32_t slot) noexcept;
    // The name the engine holds for `slot` (a null name is empty); at most 127 characters.
    bool ReadName(std::int32_t slot, std::string& name, std::string& error) noexcept;
    // Sets the engine's name for `slot` through the client's audited SetName slot, then reads
    // it back: true only when the engine holds exactly `name`. `name` must have 1 to 127
    // characters and no NUL, CR or LF; it is refused before the client is looked up.
    bool SetName(std::int32_t slot, std::string_view name, std::string& error) noexcept;

    // The periodic Steam user-data update, every frame with a fresh steady-clock reading:
    // nothing before `nextSyncAt` (the first ready call runs at once, then one pass every five
    // seconds), nothing unless ready and on the game thread. A pass needs Steam's game-server
    // interface, the engine server and game-clients interfaces, a ready entity system and a
    // complete player table (else one sync failure with its sentence in the status); it sends
    // every slot that has a Steam id and a controller at index slot + 1 with its 128-byte
    // name (the last byte forced to NUL) and the game's score. Returns the players Steam
    // accepted; a refusal counts as a sync failure with its sentence.
    std::int32_t SyncUserData(std::int64_t now_ns) noexcept;

    ServerSideClientStatus GetStatus() const noexcept;

    // Between two passes.
    static constexpr std::int64_t kSyncIntervalNs = 5'000'000'000;

  private:
    // The slot's connection as the engine numbers it (its user id), or kNoConnection.
    std::uint16_t ConnectionOf(std::int32_t slot) const noexcept;
    // The client's name pointer, read after a successful ResolveClient.
    bool ReadClientName(const void* client, std::string& name, std::string& error) noexcept;
    bool FailName(std::string& error, std::string_view sentence) noexcept;
    // Steam's game-server interface through the context accessor, or null.
    void* SteamGameServer() noexcept;
    // One slot of a pass: false when the slot is skipped or Steam refused it.
    // May throw what a game call throws.
    bool SyncSlot(std::int32_t slot, void* engine_server, void* game_clients, void* game_server);

    const EngineInterfaces* interfaces_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    const PlayerSchema* playerSchema_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    bool engineAudited_ = false;
    std::optional<ModuleImage> engineImage_;
    std::optional<std::string> engineDigest_;
    bool ready_ = false;
    bool auditedStatus_ = false;
    bool engineMismatch_ = false;
    bool digestMatchesAudit_ = false;
    std::uint64_t resolveCalls_ = 0;
    std::uint64_t resolveFailures_ = 0;
    std::uint64_t nameReads_ = 0;
    std::uint64_t nameWrites_ = 0;
    std::uint64_t nameFailures_ = 0;
    std::uint64_t syncAttempts_ = 0;
    std::uint64_t syncSuccesses_ = 0;
    std::uint64_t syncFailures_ = 0;
    std::uint64_t syncRuns_ = 0;
    std::int32_t lastClientCount_ = 0;
    std::int32_t lastSyncedSlot_ = -1;
    const void* lastClient_ = nullptr;
    std::string lastError_;
    std::int64_t nextSyncAt_ = 0;
    // The context record Steam's accessor fills; a reset makes the next pass ask again.
    sdk::SteamContextRecord steamContext_{};
    // steam_api64's context accessor, once found.
    sdk::SteamContextInitFn steamContextInit_ = nullptr;
    // Per slot, the Steam id address the engine handed back and a guarded read accepted.
    std::array<const std::uint64_t*, kMaxSlots> checkedSteamIds_{};
    // Per slot, the client a guarded resolution found and what it stays the slot's client for:
    // the map, the game server and the connection (the engine's user id of the slot).
    struct ResolvedClient {
        std::uint64_t mapGeneration = 0;
        const void* gameServer = nullptr;
        void* client = nullptr;
        std::uint16_t connection = 0;
    };
    static constexpr std::uint16_t kNoConnection = 0xFFFF;
    std::array<ResolvedClient, kMaxSlots> resolvedClients_{};
};

// Copies a NUL-terminated text of at most 127 characters (the NUL within its first 128 bytes)
// into `out`: a null text is the empty text. A longer text, or no memory, leaves `out` empty
// and gives false. Reads at most 128 bytes.
bool ReadBoundedCStringInto(const char* text, std::string& out) noexcept;

}  // namespace vorelix::engine
