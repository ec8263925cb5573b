/*
 * Finds the engine's client object for a player slot, reads and changes its name, and periodically
 * sends players' names and scores to Steam. Prepare hashes the engine module, and only the audited
 * digest unlocks the raw offsets. Both name calls go through ResolveClient, which walks the
 * engine's client list with guarded reads, then answers from a per-slot cache until the map, game
 * server or connection changes. SyncUserData takes another route: Steam's interface, the entity
 * system's controller and the schema's name field. There is no lock; resolving and syncing refuse
 * any thread but the one Prepare recorded.
 */
#include "engine/steam/server_side_client_service.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/audit/audited_game_build.h"
#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_export.h"
#include "engine/pe/try_read_pointer.h"
#include "engine/schema/player_schema.h"
#include "os/memory_query.h"
#include "runtime/assign_error.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sdk/steam_api.h"

namespace vorelix::engine {
namespace {

// The longest name plus its NUL. It bounds the scan in ReadBoundedCStringInto, and the schema must
// report exactly this size for the controller's name field or SyncSlot skips the slot.
constexpr std::size_t kNameBytes = ServerSideClientService::kMaxNameLength + 1;

// The audited engine2.dll layout: the game server's client list, a client's slot and name.
constexpr std::uint64_t kClientCountOffset = audited::kNetworkGameServerClientCountOffset;
constexpr std::uint64_t kClientArrayOffset = audited::kNetworkGameServerClientArrayOffset;
constexpr std::uint64_t kClientSlotOffset = audited::kServerSideClientSlotOffset;
constexpr std::uint64_t kClientNameOffset = audited::kServerSideClientNameOffset;
// The furthest byte of a client that is read, and of the game server's list.
constexpr std::uint64_t kClientExtent =
    std::max(kClientSlotOffset + sizeof(std::int32_t), kClientNameOffset + sizeof(void*));
// The larger of the two ends is taken, so the figure holds whichever field lies further into the
// object, and one Wraps check covers both reads.
constexpr std::uint64_t kListExtent =
    std::max(kClientCountOffset + sizeof(std::int32_t), kClientArrayOffset + sizeof(void*));

constexpr std::string_view kNotAudited =
    "ServerSideClient raw offsets are blocked because engine2.dll has not been audited for the "
    "configured layout.";
constexpr std::string_view kNotReady =
    "ServerSideClient resolution requires a ready game-thread service and a valid player slot.";
constexpr std::string_view kNoGameServer = "ServerSideClient resolution has no CNetworkGameServer.";
constexpr std::string_view kBadLimit =
    "ServerSideClient resolution rejected an invalid client limit or slot.";
constexpr std::string_view kListUnreadable =
    "ServerSideClient vector is unavailable or unreadable.";
constexpr std::string_view kSlotRejected = "ServerSideClient vector rejected the requested slot.";
constexpr std::string_view kSlotEmpty = "ServerSideClient slot is empty.";
constexpr std::string_view kClientOverflow = "ServerSideClient slot address overflowed.";
constexpr std::string_view kSlotMismatch =
    "ServerSideClient sanity check rejected a mismatched client slot.";
// SetName compares its error text with this sentence to choose what to report, so ReadClientName
// must keep writing exactly this constant.
constexpr std::string_view kNameUnreadable =
    "ServerSideClient name field is unavailable or unreadable.";
constexpr std::string_view kNameTooLong = "ServerSideClient name string is unreadable or too long.";
constexpr std::string_view kInvalidName = "ServerSideClient name rejected an invalid name.";
constexpr std::string_view kSetNameMismatch =
    "ServerSideClient SetName vtable slot does not match the audited engine2.dll target.";
constexpr std::string_view kSetNameNotAudited =
    "ServerSideClient SetName is blocked because engine2.dll has not been audited for this fixed "
    "vtable descriptor.";
constexpr std::string_view kNotApplied =
    "ServerSideClient SetName did not apply the requested name.";
constexpr std::string_view kAssignmentFailed = "ServerSideClient name assignment failed.";
constexpr std::string_view kSyncUnavailable =
    "Periodic player user-data sync dependencies are unavailable.";
constexpr std::string_view kSyncRejected =
    "SteamGameServer rejected periodic player user-data update.";

// CBasePlayerController::m_iszPlayerName in the player table: 128 bytes with the NUL.
constexpr std::uint8_t kPlayerNameField = 41;

// `base` + `extent` stays below the top of the address space.
bool Wraps(std::uintptr_t base, std::uint64_t extent) noexcept {
    // True when the sum would overflow. Subtracting from the maximum keeps the test itself from
    // wrapping: with 64-bit addresses and an extent of 16, a base ending in ...FFEF passes and
    // ...FFF0 is refused.
    return base > std::numeric_limits<std::uintptr_t>::max() - extent;
}

template <class T>
bool TryRead(std::uintptr_t address, T& value) noexcept {
    // The type of `value` decides how many bytes are copied, so callers pass a type as wide as the
    // engine's field.
    return os::TryReadMemory(reinterpret_cast<const void*>(address), &value, sizeof(value));
}

// The descriptor whose digest decides every raw engine2.dll position used here.
const CompatibilityDescriptor& SetNameDescriptor() noexcept {
    // A missing row fails the build: the constant expression would dereference null.
    static constexpr const CompatibilityDescriptor& kDescriptor =
        *FindCompatibilityDescriptor("engine2.CServerSideClientBase.SetName");
    return kDescriptor;
}

// The context record's initialiser, called by Steam's accessor with the record's context:
// the game-server interface of Steam's game-server user, or null.
VORELIX_GAME_CALL void InitialiseSteamGameServer(void* context) {
    // Stays null unless both exports are found and the interface call returns one, so a failed
    // lookup is stored as "no game server".
    void* found = nullptr;
    // Steam's code is the caller here, so no exception may leave this function.
    try {
        std::string error;
        void* const user =
            FindModuleExport(sdk::kSteamApiModule, sdk::kSteamGameServerGetHSteamUserExport, error);
        void* const find = FindModuleExport(
            sdk::kSteamApiModule, sdk::kSteamFindOrCreateGameServerInterfaceExport, error);
        if (user != nullptr && find != nullptr) {
            found = reinterpret_cast<sdk::SteamFindOrCreateInterfaceFn>(find)(
                reinterpret_cast<sdk::SteamGetHSteamUserFn>(user)(), sdk::kSteamGameServerVersion);
        }
    } catch (...) {
        found = nullptr;
    }
    // Written on failure too, which replaces an interface pointer left from an earlier run.
    if (context != nullptr) {
        *static_cast<void**>(context) = found;
    }
}

// Exactly 64 characters, equal byte for byte.
bool MatchesAuditedDigest(std::string_view digest) noexcept {
    const std::string_view audited = SetNameDescriptor().digest;
    // The length test also stops an empty or cut-off digest from matching an equally empty or
    // cut-off table row.
    return digest.size() == 64 && digest == audited;
}

}  // namespace

// Puts every member back to its unbound state. Prepare starts with it, so a member added to the
// class has to be cleared here or it survives into the next binding.
void ServerSideClientService::Reset() noexcept {
    interfaces_ = nullptr;
    entitySystem_ = nullptr;
    playerSchema_ = nullptr;
    gameThreadId_ = 0;
    engineAudited_ = false;
    engineImage_.reset();
    engineDigest_.reset();
    ready_ = false;
    auditedStatus_ = false;
    engineMismatch_ = false;
    digestMatchesAudit_ = false;
    resolveCalls_ = 0;
    resolveFailures_ = 0;
    nameReads_ = 0;
    nameWrites_ = 0;
    nameFailures_ = 0;
    syncAttempts_ = 0;
    syncSuccesses_ = 0;
    syncFailures_ = 0;
    syncRuns_ = 0;
    lastClientCount_ = 0;
    // Slot 0 is a real player, so -1 stands for "none yet".
    lastSyncedSlot_ = -1;
    lastClient_ = nullptr;
    lastError_.clear();
    // With a deadline of 0 the first ready SyncUserData call runs a pass at once instead of
    // waiting an interval.
    nextSyncAt_ = 0;
    // Steam's accessor takes the address of this whole record, so the order is fixed: initialiser,
    // counter, context.
    steamContext_ = {&InitialiseSteamGameServer, 0, nullptr};
    steamContextInit_ = nullptr;
    // Forgets which Steam id addresses have passed a guarded read; each has to pass one again.
    checkedSteamIds_.fill(nullptr);
    resolvedClients_.fill({});
}

// Binds the tables, then decides once whether raw offsets may be used. The module is hashed only
// here, so replacing the engine binding takes another Prepare.
void ServerSideClientService::Prepare(const EngineInterfaces* interfaces,
                                      entities::EntitySystem* entity_system,
                                      const PlayerSchema* player_schema,
                                      os::ThreadId game_thread_id) noexcept {
    Reset();
    interfaces_ = interfaces;
    entitySystem_ = entity_system;
    playerSchema_ = player_schema;
    gameThreadId_ = game_thread_id;

    void* const service = interfaces_ != nullptr
                              ? interfaces_->Get(EngineInterfaceId::kNetworkServerService)
                              : nullptr;
    std::uintptr_t vtable = 0;
    // The service's first word is its virtual table, which lies inside the module that implements
    // it. That address leads to the module image, and the image's path to the digest.
    if (service != nullptr && TryReadPointer(reinterpret_cast<std::uintptr_t>(service), vtable) &&
        vtable != 0) {
        try {
            std::string error;
            std::optional<ModuleImage> image =
                ModuleImage::FromAddress(reinterpret_cast<const void*>(vtable), error);
            std::optional<std::string> digest =
                image ? CompatibilityHash::ComputeModuleDigest(image->path, error) : std::nullopt;
            if (digest) {
                engineAudited_ = MatchesAuditedDigest(*digest);
                // Set only when a digest was computed and differs. If the module could not be
                // found or hashed, both this and engineAudited_ stay false, which lets the status
                // tell "wrong build" from "unknown build".
                engineMismatch_ = !engineAudited_;
                // Moved only after the comparison above has read it. SetName later needs both the
                // digest and the image.
                engineDigest_ = std::move(digest);
                engineImage_ = std::move(image);
            }
        } catch (...) {
            engineAudited_ = false;
        }
    }
    auditedStatus_ = engineAudited_;
    digestMatchesAudit_ = engineDigest_.has_value() && MatchesAuditedDigest(*engineDigest_);
    ready_ = IsReady();
}

// Evaluated afresh on each call, with the null test first because the next terms dereference the
// table. It does not look at the calling thread; ResolveClient and SyncUserData test that
// themselves.
bool ServerSideClientService::IsReady() const noexcept {
    return interfaces_ != nullptr && interfaces_->FirstMissingRequired() == nullptr &&
           interfaces_->Get(EngineInterfaceId::kNetworkServerService) != nullptr &&
           entitySystem_ != nullptr && playerSchema_ != nullptr && gameThreadId_ != 0 &&
           engineAudited_;
}

// Dereferences interfaces_ without a test, so call it only after IsReady has answered true.
// Without the engine server it gives kNoConnection, which ResolveClient neither caches nor accepts
// as a cache match.
std::uint16_t ServerSideClientService::ConnectionOf(std::int32_t slot) const noexcept {
    void* const engineServer = interfaces_->Get(EngineInterfaceId::kEngineServer);
    return engineServer != nullptr
               ? sdk::CallVirtual<std::uint16_t>(engineServer,
                                                 sdk::engine_server_slot::kGetPlayerUserId, slot)
               : kNoConnection;
}

void ServerSideClientService::ForgetClient(std::int32_t slot) noexcept {
    if (slot >= 0 && slot < kMaxSlots) {
        resolvedClients_[static_cast<std::size_t>(slot)] = {};
    }
}

// Asks the engine for the current game server and client limit on every call, then returns the
// cached client or walks the list again. On failure `client` is null and `error` holds one
// sentence. A successful SetName resolves twice, so it adds two to resolveCalls_.
bool ServerSideClientService::ResolveClient(std::int32_t slot, void*& client,
                                            std::string& error) noexcept {
    client = nullptr;
    error.clear();
    ++resolveCalls_;
    const auto fail = [&](std::string_view sentence) {
        ++resolveFailures_;
        runtime::AssignErrorView(error, sentence);
        return false;
    };
    // IsReady covers this too, but testing it first gives the caller the specific sentence about
    // the audit.
    if (!engineAudited_) {
        return fail(kNotAudited);
    }
    // The slot range must be settled before the slot indexes resolvedClients_ below.
    if (!IsReady() || os::CurrentThreadId() != gameThreadId_ || slot < 0 || slot >= kMaxSlots) {
        return fail(kNotReady);
    }
    ResolvedClient& resolved = resolvedClients_[static_cast<std::size_t>(slot)];
    try {
        void* const service = interfaces_->Get(EngineInterfaceId::kNetworkServerService);
        void* const gameServer =
            sdk::CallVirtual<void*>(service, sdk::network_server_service_slot::kGetGameServer);
        if (gameServer == nullptr) {
            ForgetClient(slot);
            return fail(kNoGameServer);
        }
        const auto limit =
            sdk::CallVirtual<std::int32_t>(gameServer, sdk::game_server_slot::kMaxClients);
        // The limit is a count, so the highest usable slot is one less: with a limit of 10, slot 9
        // passes and slot 10 is refused.
        if (limit < 1 || limit > kMaxSlots || limit <= slot) {
            ForgetClient(slot);
            return fail(kBadLimit);
        }
        // The same map, game server and connection as at the last guarded resolution: the
        // slot's client is the one found then.
        const std::uint64_t map = entitySystem_->MapGeneration();
        const std::uint16_t connection = ConnectionOf(slot);
        // A new player in the same slot brings another connection value, which forces a fresh
        // walk. Map generation 0 and kNoConnection identify nothing, so they never match.
        if (resolved.client != nullptr && map != 0 && resolved.mapGeneration == map &&
            resolved.gameServer == gameServer && resolved.connection == connection &&
            connection != kNoConnection) {
            client = resolved.client;
            lastClient_ = client;
            return true;
        }
        // Cleared before the walk, so each failure return below leaves the slot uncached.
        resolved = {};
        const auto server = reinterpret_cast<std::uintptr_t>(gameServer);
        if (Wraps(server, kListExtent)) {
            return fail(kListUnreadable);
        }
        std::int32_t count = 0;
        std::uintptr_t array = 0;
        if (!TryRead(server + kClientCountOffset, count) ||
            !TryRead(server + kClientArrayOffset, array)) {
            return fail(kListUnreadable);
        }
        // Recorded before the range check, so the status also shows a count that was rejected.
        lastClientCount_ = count;
        if (count < 1 || count > kMaxSlots || count <= slot) {
            return fail(kSlotRejected);
        }
        std::uintptr_t entry = 0;
        // A null array skips the read and leaves `entry` at 0, which is reported as an empty slot
        // rather than an unreadable list. With 8-byte pointers, slot 3 is read at array + 24.
        if (array != 0 &&
            !TryRead(array + static_cast<std::uintptr_t>(slot) * sizeof(void*), entry)) {
            return fail(kListUnreadable);
        }
        if (entry == 0) {
            return fail(kSlotEmpty);
        }
        if (Wraps(entry, kClientExtent)) {
            return fail(kClientOverflow);
        }
        // The client's fields that are read (virtual table, slot, name) in one guarded read:
        // once it succeeded they are read directly for as long as the client stays the slot's.
        std::array<std::uint8_t, kClientExtent> fields{};
        std::int32_t reported = -1;
        if (!os::TryReadMemory(reinterpret_cast<const void*>(entry), fields.data(),
                               fields.size())) {
            return fail(kSlotMismatch);
        }
        std::memcpy(&reported, fields.data() + kClientSlotOffset, sizeof(reported));
        // The client must name the slot it was found under. This turns away an entry that belongs
        // to another slot or is not a client at all.
        if (reported != slot) {
            return fail(kSlotMismatch);
        }
        client = reinterpret_cast<void*>(entry);
        lastClient_ = client;
        // Without a usable map generation and connection the client is still returned, but the
        // next call walks the list again.
        if (map != 0 && connection != kNoConnection) {
            resolved = {map, gameServer, client, connection};
        }
        return true;
    } catch (...) {
        // `client` may already be set when something throws, so it is taken back along with the
        // cache entry.
        client = nullptr;
        resolved = {};
        return fail(kListUnreadable);
    }
}

bool ServerSideClientService::FailName(std::string& error, std::string_view sentence) noexcept {
    ++nameFailures_;
    // An empty sentence means the callee has already written the reason into `error`; only the
    // counter is raised.
    if (!sentence.empty()) {
        runtime::AssignErrorView(error, sentence);
    }
    return false;
}

// Reads the name field directly, so `client` must come straight from a successful ResolveClient.
bool ServerSideClientService::ReadClientName(const void* client, std::string& name,
                                             std::string& error) noexcept {
    // ResolveClient's guarded read vouched for the name field of the client it handed out.
    std::uintptr_t text = 0;
    if (client == nullptr) {
        runtime::AssignErrorView(error, kNameUnreadable);
        return false;
    }
    std::memcpy(&text, static_cast<const std::uint8_t*>(client) + kClientNameOffset, sizeof(text));
    // A null text pointer counts as an empty name and succeeds. A missing terminator and a failed
    // allocation both end in the sentence below.
    if (!ReadBoundedCStringInto(reinterpret_cast<const char*>(text), name)) {
        runtime::AssignErrorView(error, kNameTooLong);
        return false;
    }
    return true;
}

bool ServerSideClientService::ReadName(std::int32_t slot, std::string& name,
                                       std::string& error) noexcept {
    name.clear();
    error.clear();
    ++nameReads_;
    void* client = nullptr;
    // The name is read only once the client is resolved. On either failure `name` is left empty
    // and the callee's sentence is kept.
    if (!ResolveClient(slot, client, error) || !ReadClientName(client, name, error)) {
        return FailName(error, {});
    }
    return true;
}

// Checks the name, resolves the client, verifies the function in its virtual table, calls it, then
// reads the name back. Success means the engine now holds exactly the requested text.
bool ServerSideClientService::SetName(std::int32_t slot, std::string_view name,
                                      std::string& error) noexcept {
    error.clear();
    ++nameWrites_;
    // The length 3 is given explicitly because the set begins with a NUL, which would otherwise
    // end the literal and leave nothing to search for. A NUL inside the name would cut it short in
    // the C string passed on.
    if (name.empty() || name.size() > kMaxNameLength ||
        name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        return FailName(error, kInvalidName);
    }
    void* client = nullptr;
    if (!ResolveClient(slot, client, error)) {
        return FailName(error, {});
    }
    const CompatibilityDescriptor& descriptor = SetNameDescriptor();
    if (!engineImage_ || !engineDigest_ || !MatchesAuditedDigest(*engineDigest_)) {
        return FailName(error, kSetNameNotAudited);
    }
    // The virtual table word as ResolveClient vouched for it; the slot lies in engine2.dll,
    // whose registered image is read directly.
    std::uintptr_t vtable = 0;
    std::uintptr_t function = 0;
    std::memcpy(&vtable, client, sizeof(vtable));
    // The extent reaches the end of the wanted entry: with 8-byte pointers, slot 2 is read from
    // bytes 16 to 23, so 24 bytes must fit. The address found there is called only if it matches
    // the descriptor's audited position in the engine image.
    if (vtable == 0 || Wraps(vtable, (descriptor.slot + 1) * sizeof(void*)) ||
        !TryReadPointer(vtable + descriptor.slot * sizeof(void*), function) ||
        !ModuleImage::MatchesAuditedRva(*engineImage_, descriptor, function)) {
        return FailName(error, kSetNameMismatch);
    }
    try {
        // A string_view need not end in a NUL, and the engine function takes a C string.
        const std::string terminated(name);
        reinterpret_cast<void(VORELIX_GAME_CALL*)(void*, const char*)>(function)(
            client, terminated.c_str());
        // The engine has just run code of its own, so the slot is resolved again and `client`
        // refreshed before the name is read back.
        if (!ResolveClient(slot, client, error)) {
            return FailName(error, {});
        }
        std::string applied;
        if (!ReadClientName(client, applied, error)) {
            // Only the unreadable field keeps its own sentence; a name that cannot be read
            // back is not the requested one.
            return FailName(error, error == kNameUnreadable ? kNameUnreadable : kNotApplied);
        }
        // An engine that shortens or alters the name makes this fail, even though the name may
        // have changed.
        if (applied != name) {
            return FailName(error, kNotApplied);
        }
        return true;
    } catch (...) {
        return FailName(error, kAssignmentFailed);
    }
}

// Returns how many slots Steam accepted in this pass, and 0 when no pass was due or possible.
std::int32_t ServerSideClientService::SyncUserData(std::int64_t now_ns) noexcept {
    // The deadline first: an idle frame costs one comparison. A service that is not ready
    // never moves the deadline from 0, so the order changes no outcome.
    if (now_ns < nextSyncAt_ || !IsReady() || os::CurrentThreadId() != gameThreadId_) {
        return 0;
    }
    // Capped at the largest value instead of overflowing. The deadline moves before the
    // dependencies are checked, so a pass that fails below also waits a full interval before the
    // next try.
    nextSyncAt_ = now_ns > std::numeric_limits<std::int64_t>::max() - kSyncIntervalNs
                      ? std::numeric_limits<std::int64_t>::max()
                      : now_ns + kSyncIntervalNs;
    ++syncRuns_;
    lastError_.clear();
    void* const gameServer = SteamGameServer();
    void* const engineServer = interfaces_->Get(EngineInterfaceId::kEngineServer);
    void* const gameClients = interfaces_->Get(EngineInterfaceId::kServerGameClients);
    if (gameServer == nullptr || engineServer == nullptr || gameClients == nullptr ||
        !entitySystem_->IsReady() || !playerSchema_->IsComplete()) {
        // Counts one failure for the whole pass, whereas SyncSlot counts one for each rejected
        // player.
        ++syncFailures_;
        runtime::AssignErrorView(lastError_, kSyncUnavailable);
        return 0;
    }
    std::int32_t updated = 0;
    try {
        for (std::int32_t slot = 0; slot < kMaxSlots; ++slot) {
            // A slot that is empty or rejected only goes uncounted; the loop carries on with the
            // next. An exception ends the pass, and the slots already accepted are still returned.
            if (SyncSlot(slot, engineServer, gameClients, gameServer)) {
                ++updated;
            }
        }
    } catch (...) {
        // Nothing is retried: the pass ends where the game's call failed.
    }
    return updated;
}

void* ServerSideClientService::SteamGameServer() noexcept {
    try {
        // The export is looked up until it is found once and then kept; a failed lookup is tried
        // again on the next pass.
        if (steamContextInit_ == nullptr) {
            std::string error;
            steamContextInit_ = reinterpret_cast<sdk::SteamContextInitFn>(
                FindModuleExport(sdk::kSteamApiModule, sdk::kSteamContextInitExport, error));
            if (steamContextInit_ == nullptr) {
                return nullptr;
            }
        }
        // Called on every pass, not just the first, because Steam's accessor decides when the
        // record is stale and runs InitialiseSteamGameServer again.
        void* const context = steamContextInit_(&steamContext_);
        if (context == &steamContext_.context) {
            // Our own record: nothing to guard.
            return steamContext_.context;
        }
        // The accessor answered with an address outside our record, so the interface pointer there
        // is fetched with a guarded read.
        std::uintptr_t gameServer = 0;
        if (context == nullptr ||
            !TryReadPointer(reinterpret_cast<std::uintptr_t>(context), gameServer)) {
            return nullptr;
        }
        return reinterpret_cast<void*>(gameServer);
    } catch (...) {
        return nullptr;
    }
}

// Gathers the Steam id, controller, name and score in that order and sends them only if the first
// three are there. It may throw; SyncUserData catches.
bool ServerSideClientService::SyncSlot(std::int32_t slot, void* engine_server, void* game_clients,
                                       void* game_server) {
    const auto* steamIdAddress = sdk::CallVirtual<const std::uint64_t*>(
        engine_server, sdk::engine_server_slot::kGetClientSteamId, slot);
    std::uint64_t steamId = 0;
    // A reference into the array, so the assignments below update the remembered address for this
    // slot.
    const std::uint64_t*& checked = checkedSteamIds_[static_cast<std::size_t>(slot)];
    if (steamIdAddress == nullptr) {
        checked = nullptr;
        return false;
    }
    // An address that passed the guarded read once is then read directly. Only the address is
    // remembered; the id is loaded each time, since another player may have taken the slot.
    if (steamIdAddress == checked) {
        steamId = *steamIdAddress;
    } else if (TryRead(reinterpret_cast<std::uintptr_t>(steamIdAddress), steamId)) {
        checked = steamIdAddress;
    } else {
        checked = nullptr;
        return false;
    }
    // Player controllers follow entity index 0, so slot 0 is looked up at index 1.
    const std::optional<entities::EntityHandle> handle =
        entitySystem_->HandleAtIndex(static_cast<std::uint32_t>(slot) + 1);
    const void* const controller =
        handle ? entitySystem_->LookupHandle(*handle) : static_cast<void*>(nullptr);
    if (controller == nullptr) {
        return false;
    }
    const PlayerSchemaEntry* const entry = playerSchema_->Entry(kPlayerNameField);
    std::array<std::uint8_t, kNameBytes> name{};
    // The field must be resolved and exactly as large as the local buffer before it is copied.
    if (entry == nullptr || !entry->resolved || entry->offset < 0 ||
        entry->expectedSize != kNameBytes ||
        !playerSchema_->ReadField(kPlayerNameField, controller, name)) {
        return false;
    }
    // The buffer is passed to Steam as a C string, so its last byte is forced to NUL whatever the
    // game stored.
    name.back() = 0;
    // Counting starts here: a slot without an id, controller or readable name is neither an
    // attempt nor a failure.
    ++syncAttempts_;
    lastSyncedSlot_ = slot;
    const auto score = sdk::CallVirtual<std::int32_t>(
        game_clients, sdk::server_game_clients_slot::kGetPlayerScore, slot);
    const bool accepted = sdk::CallVirtual<bool>(
        game_server, sdk::steam_game_server_slot::kUpdateUserData, steamId,
        reinterpret_cast<const char*>(name.data()), static_cast<std::uint32_t>(score));
    if (!accepted) {
        ++syncFailures_;
        // Later rejections in the same pass overwrite this text, and the next pass clears it.
        runtime::AssignErrorView(lastError_, kSyncRejected);
        return false;
    }
    ++syncSuccesses_;
    return true;
}

ServerSideClientStatus ServerSideClientService::GetStatus() const noexcept {
    ServerSideClientStatus status;
    // Worked out now, while the audit flags copied below are those Prepare recorded.
    status.ready = IsReady();
    status.auditedStatus = auditedStatus_;
    status.engineMismatch = engineMismatch_;
    status.digestMatchesAudit = digestMatchesAudit_;
    status.resolveCalls = resolveCalls_;
    status.resolveFailures = resolveFailures_;
    status.nameReads = nameReads_;
    status.nameWrites = nameWrites_;
    status.nameFailures = nameFailures_;
    status.syncAttempts = syncAttempts_;
    status.syncSuccesses = syncSuccesses_;
    status.syncFailures = syncFailures_;
    status.syncRuns = syncRuns_;
    status.lastClientCount = lastClientCount_;
    status.lastSyncedSlot = lastSyncedSlot_;
    status.lastClient = lastClient_;
    // Copying the text can run out of memory, and an exception leaving a noexcept function would
    // end the process. The status then goes out without its text but with all its counters.
    try {
        status.lastError = lastError_;
    } catch (...) {
        status.lastError.clear();
    }
    return status;
}

// Succeeds with an empty `out` for null text. On failure `out` is empty as well, so callers must
// look at the result to tell the two apart.
bool ReadBoundedCStringInto(const char* text, std::string& out) noexcept {
    out.clear();
    if (text == nullptr) {
        return true;
    }
    // Looks at no more than kNameBytes characters. A name of kMaxNameLength characters and its NUL
    // gives kNameBytes - 1 and passes; a result of kNameBytes means no NUL was found in range.
    const std::size_t length = ::strnlen(text, kNameBytes);
    if (length >= kNameBytes) {
        return false;
    }
    try {
        out.assign(text, length);
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

}  // namespace vorelix::engine
