// PlayerService: the session table, the Steam auth callback's handler and the lookups that turn
// a slot, a game event's player id or an identity into a current reference.

#include <algorithm>
#include <cstring>

#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/steam_api.h"

namespace vorelix::players {
namespace {

// The engine's answer for a slot that has no user id. RegisterLifecyclePlayer refuses such a slot,
// while the identity reads turn the marker into -1 through UserIdOrNone.
constexpr std::uint16_t kNoEngineUserId = 0xFFFF;
// The highest 16-bit value below the marker: 65535 - 1 = 65534. A stored userId outside 0 to
// 65534, such as the -1 that BeginSession leaves, counts as not yet known.
constexpr std::int32_t kMaxUserId = 65534;

// The marker is tested before widening, so 0xFFFF becomes -1 and not 65535; an id of 7 stays 7.
std::int32_t UserIdOrNone(std::uint16_t user_id) noexcept {
    return user_id == kNoEngineUserId ? -1 : static_cast<std::int32_t>(user_id);
}

}  // namespace

// Ids come from a rising counter, so a slot that is used again gets a different id and references
// to the earlier occupant stop matching. A counter at 0 starts from kFirstSessionId, because the
// lookups read a session id of 0 as "no session".
std::uint64_t PlayerService::IssueSessionId() noexcept {
    const std::uint64_t id = nextSessionId_ == 0 ? kFirstSessionId : nextSessionId_;
    nextSessionId_ = id + 1;
    return id;
}

// Asked for anew on each call and not cached. A missing interface table and an unresolved entry
// both come back as null, so callers need a single check.
void* PlayerService::EngineServer() const noexcept {
    if (interfaces_ == nullptr ||
        !interfaces_->Entry(engine::EngineInterfaceId::kEngineServer).resolved) {
        return nullptr;
    }
    return interfaces_->Get(engine::EngineInterfaceId::kEngineServer);
}

// Calls straight through the engine's virtual table without checks: the caller must already have a
// non-null server and a valid slot.
std::uint16_t PlayerService::ReadUserId(void* engine_server, std::int32_t slot) const noexcept {
    return sdk::CallVirtual<std::uint16_t>(engine_server, sdk::engine_server_slot::kGetPlayerUserId,
                                           slot);
}

// Can raise authValidated but not lower it: a "no" from the engine leaves the flag as it was.
// Lowering is left to BeginSession and to a failing auth callback. The counter moves only when the
// flag does, so repeated refreshes don't inflate it.
void PlayerService::RefreshAuthFromEngine(void* engine_server, PlayerSession& session) noexcept {
    if (sdk::CallVirtual<bool>(engine_server, sdk::engine_server_slot::kIsClientFullyAuthenticated,
                               session.slot) &&
        !session.authValidated) {
        session.authValidated = true;
        ++status_.authChanges;
    }
}

// Starts a fresh session even when the slot is still registered, so a missed EndSession does no
// harm to the new occupant: the new session id makes older references stale. Returns 0 for an
// invalid slot. The user id stays unknown until RegisterLifecyclePlayer reads it.
std::uint64_t PlayerService::BeginSession(std::int32_t slot, std::uint64_t steam_id,
                                          bool is_bot) noexcept {
    if (!IsPlayerSlot(slot)) {
        return 0;
    }
    // Another client in the slot: the engine's object is found again.
    if (clients_ != nullptr) {
        clients_->ForgetClient(slot);
    }
    PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    // Must be read before the flag is set below; it decides whether the slot still has to be added
    // to the active list.
    const bool wasRegistered = session.registered;
    // With -1 here, the first RegisterLifecyclePlayer stores the engine's id without taking it for
    // a change of connection, and so keeps the session id issued below.
    session.userId = -1;
    session.authValidated = false;
    session.isBot = false;
    session.registered = true;
    session.slot = slot;
    session.sessionId = IssueSessionId();
    session.steamId = steam_id;
    session.isBot = is_bot;
    // The first activeCount_ entries of activeSlots_ are the listed slots, without gaps. With {3,
    // 7} and a count of 2, beginning slot 5 writes index 2 and raises the count to 3. The search
    // keeps a slot from being listed twice, which would leave a stale entry after EndSession
    // removes one.
    if (!wasRegistered && activeCount_ < kPlayerSlotCount) {
        const auto listed = activeSlots_.begin() + activeCount_;
        if (std::find(activeSlots_.begin(), listed, slot) == listed) {
            activeSlots_[static_cast<std::size_t>(activeCount_)] = slot;
            ++activeCount_;
        }
    }
    return session.sessionId;
}

// Completes a session that BeginSession has opened: it adds the engine's user id and
// authentication state, and does not open one itself. On failure the session record is left
// unchanged.
std::optional<PlayerIdentity> PlayerService::RegisterLifecyclePlayer(std::int32_t slot,
                                                                     std::string& error) noexcept {
    error.clear();
    if (!IsReady() || !IsPlayerSlot(slot)) {
        runtime::AssignErrorView(error,
                                 "Player lifecycle registration requires a ready game-thread "
                                 "PlayerService and a valid slot.");
        return std::nullopt;
    }
    void* engineServer = EngineServer();
    if (engineServer == nullptr) {
        runtime::AssignErrorView(error, "Player lifecycle registration has no EngineServer.");
        return std::nullopt;
    }
    const std::uint16_t userId = ReadUserId(engineServer, slot);
    if (userId == kNoEngineUserId) {
        runtime::AssignErrorView(error, "Player lifecycle registration found no active user id.");
        return std::nullopt;
    }
    PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    if (!session.registered) {
        runtime::AssignErrorView(error,
                                 "Player lifecycle registration found no registered PlayerObject.");
        return std::nullopt;
    }
    if (IsPlayerSlot(session.slot)) {
        // A registered record without a session id gets one now, since the lookups refuse an id of
        // 0.
        if (session.sessionId == 0) {
            session.sessionId = IssueSessionId();
        }
        // With 12 stored and 15 read from the engine, a new session id is issued and references
        // made under the old one fail IsCurrent. With -1 stored, nothing was known before, so the
        // id stays.
        if (session.userId >= 0 && session.userId <= kMaxUserId && session.userId != userId) {
            // The slot holds another connection now.
            session.sessionId = IssueSessionId();
        }
        session.userId = userId;
        // Picks up an authentication the engine already reports as complete, without waiting for a
        // Steam callback.
        RefreshAuthFromEngine(engineServer, session);
        return PlayerIdentity{slot, session.userId, session.sessionId};
    }
    runtime::AssignErrorView(error, "Player lifecycle registration found no active PlayerSession.");
    return std::nullopt;
}

// Repeats the engine check for one slot on demand. An unready service, a missing engine server or
// an unregistered slot makes it a silent no-op.
void PlayerService::RefreshAuthValidation(std::int32_t slot) noexcept {
    void* engineServer = EngineServer();
    if (!IsReady() || engineServer == nullptr || !IsPlayerSlot(slot)) {
        return;
    }
    PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    if (session.registered) {
        RefreshAuthFromEngine(engineServer, session);
    }
}

// Only the registered flag and the active list change; the session id and the other values stay in
// the record until the next BeginSession. IsCurrent and GetSession test the flag, so old
// references fail from here on.
void PlayerService::EndSession(std::int32_t slot) noexcept {
    if (!IsPlayerSlot(slot)) {
        return;
    }
    if (clients_ != nullptr) {
        // Done before the registration check, so the client is forgotten even when the slot has no
        // session to end.
        clients_->ForgetClient(slot);
    }
    PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    if (!session.registered) {
        return;
    }
    session.registered = false;
    // Fills the gap with the last entry, so the list stays dense but does not keep its order:
    // ending slot 3 in {3, 7, 5} gives {5, 7, -1} with a count of 2. If the slot is itself the
    // last entry, it is simply overwritten with -1.
    for (std::int32_t p = 0; p < activeCount_; ++p) {
        if (activeSlots_[static_cast<std::size_t>(p)] == slot) {
            const auto last = static_cast<std::size_t>(activeCount_ - 1);
            activeSlots_[static_cast<std::size_t>(p)] = activeSlots_[last];
            activeSlots_[last] = -1;
            --activeCount_;
            break;
        }
    }
}

// Finds the active session with the Steam id in the payload and stores the verdict there. The
// first match ends the search; a callback without a match raises only the received counter.
void PlayerService::OnValidateAuthTicketResponse(const void* payload) noexcept {
    if (payload == nullptr) {
        return;
    }
    std::uint64_t steamId = 0;
    std::int32_t code = 0;
    // Copied byte by byte because the payload is untyped and its offsets need not suit the
    // alignment of a 64-bit value.
    std::memcpy(&steamId,
                static_cast<const std::uint8_t*>(payload) + sdk::kAuthResponseSteamIdOffset,
                sizeof(steamId));
    std::memcpy(&code, static_cast<const std::uint8_t*>(payload) + sdk::kAuthResponseCodeOffset,
                sizeof(code));
    ++status_.authCallbacksReceived;
    // Zero is Steam's success code. Any other code also withdraws a validation granted earlier.
    const bool ok = code == 0;
    void* engineServer = EngineServer();
    for (std::int32_t p = 0; p < activeCount_; ++p) {
        const std::int32_t slot = activeSlots_[static_cast<std::size_t>(p)];
        if (!IsPlayerSlot(slot)) {
            continue;
        }
        PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
        if (!session.registered) {
            continue;
        }
        std::uint64_t sessionSteamId = 0;
        if (!session.isBot) {
            const std::uint64_t* engineSteamId = nullptr;
            if (engineServer != nullptr) {
                engineSteamId = sdk::CallVirtual<const std::uint64_t*>(
                    engineServer, sdk::engine_server_slot::kGetClientSteamId, session.slot);
            }
            // The engine's current id takes precedence. The id given to BeginSession serves when
            // there is no engine server or it returns no pointer.
            sessionSteamId = engineSteamId != nullptr ? *engineSteamId : session.steamId;
        }
        if (sessionSteamId == steamId) {
            ++status_.authCallbacksMatched;
            // A repeated verdict counts as matched but not as a change.
            if (session.authValidated != ok) {
                session.authValidated = ok;
                ++status_.authChanges;
            }
            return;
        }
    }
}

// Reads the user id from the engine at each call and leaves the stored session alone. Unlike
// RegisterLifecyclePlayer, it accepts a slot without a user id: the identity then carries -1, and
// the caller has to check IsComplete if it needs more.
std::optional<PlayerIdentity> PlayerService::ResolvePlayerIdentity(std::int32_t slot,
                                                                   std::string& error) noexcept {
    error.clear();
    if (!IsReady() || !IsPlayerSlot(slot)) {
        runtime::AssignErrorView(error,
                                 "Player identity resolution requires a ready game-thread "
                                 "PlayerService and a valid slot.");
        return std::nullopt;
    }
    const PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    if (!session.registered) {
        runtime::AssignErrorView(
            error, "Player identity resolution found no lifecycle-owned PlayerSession.");
        return std::nullopt;
    }
    void* engineServer = EngineServer();
    if (engineServer == nullptr) {
        runtime::AssignErrorView(error, "Player identity resolution has no EngineServer.");
        return std::nullopt;
    }
    const std::uint16_t userId = ReadUserId(engineServer, slot);
    if (IsPlayerSlot(session.slot) && session.sessionId != 0) {
        return PlayerIdentity{session.slot, UserIdOrNone(userId), session.sessionId};
    }
    runtime::AssignErrorView(error, "Player identity resolution found no active PlayerSession.");
    return std::nullopt;
}

// Answers from the session table alone, so it works without an EngineServer. The reference pairs
// the slot with the session id, which lets IsCurrent notice a later occupant.
std::optional<PlayerRef> PlayerService::LookupPlayerBySlot(std::int32_t slot,
                                                           std::string& error) noexcept {
    error.clear();
    if (!IsReady() || !IsPlayerSlot(slot)) {
        runtime::AssignErrorView(error,
                                 "PlayerObject lookup requires a ready game-thread PlayerService "
                                 "and a valid slot.");
        return std::nullopt;
    }
    const PlayerSession& session = sessions_[static_cast<std::size_t>(slot)];
    if (!session.registered) {
        runtime::AssignErrorView(error, "PlayerObject lookup found no registered PlayerObject.");
        return std::nullopt;
    }
    if (session.sessionId == 0) {
        runtime::AssignErrorView(error, "PlayerObject lookup found no active PlayerSession.");
        return std::nullopt;
    }
    return PlayerRef{slot, session.sessionId};
}

// Gives an unready service its own message and leaves the slot check to LookupPlayerBySlot.
std::optional<PlayerRef> PlayerService::FindPlayer(std::int32_t slot, std::string& error) noexcept {
    error.clear();
    if (!IsReady()) {
        runtime::AssignErrorView(error,
                                 "Player lookup requires a ready game-thread PlayerService.");
        return std::nullopt;
    }
    return LookupPlayerBySlot(slot, error);
}

// Drops the error texts of its steps: the caller learns only whether there is such a player.
std::optional<PlayerRef> PlayerService::ResolveValidHuman(const PlayerIdentity& identity) noexcept {
    std::string ignored;
    const std::optional<PlayerRef> player = ResolvePlayerObject(identity, ignored);
    void* pawn = nullptr;
    bool valid = false;
    // The order matters: the empty result is caught first, so the dereferences after it have a
    // player. The validity check must both succeed and report valid.
    if (!player.has_value() || !CheckPlayerValidity(IdentityOf(*player), pawn, valid, ignored) ||
        !valid || IsBot(*player)) {
        return std::nullopt;
    }
    return player;
}

std::optional<PlayerRef> PlayerService::ResolvePlayerObject(const PlayerIdentity& identity,
                                                            std::string& error) noexcept {
    error.clear();
    if (!identity.IsComplete()) {
        runtime::AssignErrorView(error,
                                 "PlayerObject lookup requires a complete current PlayerIdentity.");
        return std::nullopt;
    }
    std::optional<PlayerRef> player = LookupPlayerBySlot(identity.slot, error);
    if (!player) {
        return std::nullopt;
    }
    // The slot may have changed hands since the identity was taken. An identity with session 10 is
    // refused once its slot holds session 11.
    if (player->sessionId != identity.sessionId) {
        runtime::AssignErrorView(error, "PlayerObject lookup rejected a stale or replaced player.");
        return std::nullopt;
    }
    return player;
}

// Takes the event's player id as a slot number, not as an engine user id.
std::optional<PlayerRef> PlayerService::ResolveEventPlayer(std::int32_t player_id,
                                                           std::string& error) noexcept {
    error.clear();
    if (!IsPlayerSlot(player_id)) {
        runtime::AssignErrorView(error,
                                 "Player event reference does not contain a valid PlayerID.");
        return std::nullopt;
    }
    // This step needs the EngineServer, so an event player can't be resolved without it, although
    // a plain slot lookup can.
    const std::optional<PlayerIdentity> identity = ResolvePlayerIdentity(player_id, error);
    if (!identity) {
        return std::nullopt;
    }
    error.clear();
    std::optional<PlayerRef> player;
    // An incomplete identity leaves the player empty and so ends in the shared refusal below.
    if (identity->IsComplete()) {
        player = LookupPlayerBySlot(identity->slot, error);
    }
    if (!player || player->sessionId != identity->sessionId || !IsPlayerSlot(player->slot)) {
        runtime::AssignErrorView(error,
                                 "Player event reference resolved an incomplete PlayerObject.");
        return std::nullopt;
    }
    return player;
}

// The staleness test behind IsBot, IsHuman and CurrentIdentity: the slot must still be registered
// under the same session id.
bool PlayerService::IsCurrent(const PlayerRef& player) const noexcept {
    if (!IsReady() || !IsPlayerSlot(player.slot) || player.sessionId == 0) {
        return false;
    }
    const PlayerSession& session = sessions_[static_cast<std::size_t>(player.slot)];
    return session.registered && session.sessionId == player.sessionId;
}

bool PlayerService::IsBot(const PlayerRef& player) const noexcept {
    return IsCurrent(player) && sessions_[static_cast<std::size_t>(player.slot)].isBot;
}

// Not the opposite of IsBot: for a stale reference both return false, so a negated IsBot does not
// prove a human.
bool PlayerService::IsHuman(const PlayerRef& player) const noexcept {
    return IsCurrent(player) && !sessions_[static_cast<std::size_t>(player.slot)].isBot;
}

// A stale reference gives a default identity. A current one keeps its slot and session id even
// when the engine has no user id for it.
PlayerIdentity PlayerService::CurrentIdentity(const PlayerRef& player) noexcept {
    if (!IsCurrent(player)) {
        return PlayerIdentity{};
    }
    return PlayerIdentity{player.slot, GetUserId(player), player.sessionId};
}

// Matches the session before asking the engine, since the engine knows only slots and would
// otherwise answer with the id of a later occupant.
std::int32_t PlayerService::GetUserId(const PlayerRef& player) noexcept {
    void* engineServer = EngineServer();
    if (!IsReady() || engineServer == nullptr || !IsPlayerSlot(player.slot) ||
        player.sessionId == 0) {
        return kNoUserId;
    }
    const PlayerSession* session = GetSession(player.slot);
    if (session == nullptr || session->sessionId != player.sessionId) {
        return kNoUserId;
    }
    return UserIdOrNone(ReadUserId(engineServer, player.slot));
}

// Hands out a pointer into the table, not a copy. After another BeginSession for the slot it shows
// the new occupant, so it should not be kept across calls.
const PlayerSession* PlayerService::GetSession(std::int32_t slot) const noexcept {
    if (!IsPlayerSlot(slot) || !sessions_[static_cast<std::size_t>(slot)].registered) {
        return nullptr;
    }
    return &sessions_[static_cast<std::size_t>(slot)];
}

}  // namespace vorelix::players
