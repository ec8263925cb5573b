// PlayerService: steering players and bots: a player's own console command, putting a human at
// an exact position and view, adding and kicking training bots, teams, respawn, the forced dead
// and alive states, and a player's name and model.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/module_export.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "entities/entity_lifecycle_service.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"
#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/tier0_memory.h"

namespace vorelix::players {
namespace {

using detail::BytesOf;
using detail::IsFiniteVector;

// Field ids of the player Schema table these operations write or require.
namespace control_field {
using player_field::kHealth;
using player_field::kMaxHealth;
using player_field::kPawnHealth;
constexpr std::uint8_t kPlayerName = 41;   // CBasePlayerController::m_iszPlayerName
constexpr std::uint8_t kPawnIsAlive = 64;  // CCSPlayerController::m_bPawnIsAlive, 1
using player_field::kDesiredObserverMode;
using player_field::kDesiredObserverTarget;
using player_field::kForcedObserverMode;
using player_field::kObserverLastMode;
using player_field::kObserverMode;
using player_field::kObserverPawn;
using player_field::kObserverServices;
using player_field::kObserverTarget;
}  // namespace control_field

// What the spectators need, in the order they are checked.
constexpr std::uint8_t kSpectatorFields[] = {
    control_field::kObserverPawn,        control_field::kObserverServices,
    control_field::kObserverMode,        control_field::kObserverTarget,
    control_field::kForcedObserverMode,  control_field::kObserverLastMode,
    control_field::kDesiredObserverMode, control_field::kDesiredObserverTarget,
};

// The limit is inclusive: a client line of 1024 bytes passes and one of 1025 is refused.
constexpr std::size_t kMaxClientCommandLength = 1024;
// Leaves room in RunServerCommand's 1025-byte buffer for the added newline and the terminator:
// 1023 + 1 + 1.
constexpr std::size_t kMaxServerCommandLength = 1023;
// Counts the terminator, so the longest accepted name has 127 bytes.
constexpr std::size_t kPlayerNameBytes = 128;
// Largest accepted difference per axis when SnapViewAngles reads its result back, in world units
// for the position and in degrees for pitch and yaw. A difference of exactly 2.0 still passes.
constexpr float kSnapTolerance = 2.0F;
constexpr const char* kBotKickText = "VORELIX targeted bot kick";
// Written to the life-state field for a forced death; a revival writes 0 there.
constexpr std::int32_t kDeadLifeState = 2;
// A revival uses this value for both the maximum and the current health, so the player comes back
// at full health.
constexpr std::int32_t kReviveHealth = 100;

// The slot ids are lookup keys into the compatibility descriptor table and have to match its
// entries exactly; an id that is not found blocks the call.
constexpr std::string_view kChangeTeamSlot = "server.CCSPlayerController.ChangeTeam";
constexpr std::string_view kRespawnSlot = "server.CCSPlayerController.Respawn";

// The bound game functions, in the game convention.
using ViewSnapFn = void(VORELIX_GAME_CALL*)(void* pawn, const float* angles);
using SwitchTeamFn = void(VORELIX_GAME_CALL*)(void* controller, std::int32_t team);
using ChangeTeamFn = void(VORELIX_GAME_CALL*)(void* controller, std::int32_t team);
using SetPawnFn = void(VORELIX_GAME_CALL*)(void* controller, void* pawn, bool, bool, bool, bool);
using RespawnFn = void(VORELIX_GAME_CALL*)(void* controller);

constexpr std::string_view kDeadFieldsFailure =
    "Player dead-state Schema fields are unavailable or unwritable.";
constexpr std::string_view kAliveFieldsFailure =
    "Player alive-state Schema fields are unavailable or unwritable.";

// tier0's Warning, for the tokenizer's overflow line; null when the export is not there.
sdk::CommandWarningFn Tier0Warning() noexcept {
    // Building the string and looking up the export may throw, and an exception leaving a noexcept
    // function would end the process.
    try {
        std::string ignored;
        return reinterpret_cast<sdk::CommandWarningFn>(
            engine::FindModuleExport(sdk::kTier0Module, sdk::kTier0WarningExport, ignored));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// The descriptor table always lists both slots; a table without one blocks the call as an
// unaudited library does.
bool PlayerService::ResolveAuditedSlot(std::int32_t entity_handle, std::string_view descriptor_id,
                                       std::string_view label, void*& function,
                                       std::string& error) noexcept {
    const engine::CompatibilityDescriptor* descriptor =
        engine::FindCompatibilityDescriptor(descriptor_id);
    // Clears the output as well, so a caller cannot go on with a pointer left over from an earlier
    // lookup.
    if (descriptor == nullptr) {
        function = nullptr;
        runtime::AssignErrorJoined(error, label,
                                   " vtable call is blocked because server.dll has not been "
                                   "audited for this fixed descriptor.");
        return false;
    }
    return ResolveAuditedVtableSlot(entity_handle, *descriptor, label, function, error);
}

// Runs one console line on behalf of a player, by one of two routes. A registered command without
// the client-route flag is dispatched straight through the cvar interface with the player's slot
// in its context. Everything else, including unknown commands and lines without arguments, is
// handed to the engine as a client command for that slot.
bool PlayerService::ExecuteClientCommand(const PlayerIdentity& identity, std::string_view line,
                                         std::string& error) noexcept {
    error.clear();
    // Counted before the checks, so the total includes refused attempts and the failure count is a
    // part of it, not an addition to it.
    ++status_.clientCommands;
    const auto fail = [&] {
        ++status_.clientCommandFailures;
        return false;
    };
    void* engineServer = EngineServer();
    void* cvar =
        interfaces_ != nullptr ? interfaces_->Get(engine::EngineInterfaceId::kCvar) : nullptr;
    // A line break is refused so that one call carries one line.
    if (!IsReady() || engineServer == nullptr || cvar == nullptr || line.empty() ||
        line.size() > kMaxClientCommandLength || line.find_first_of("\r\n") != line.npos) {
        runtime::AssignErrorView(error,
                                 "Client command has an invalid context, length, or newline.");
        return fail();
    }
    // The resolved player itself is not needed; the call proves that the identity still names a
    // current player before its slot is used below.
    if (!ResolvePlayerObject(identity, error)) {
        return fail();
    }
    try {
        // A string_view need not end in a zero byte, while the tokenizer and the engine call both
        // take C strings.
        const std::string copy(line);
        sdk::CCommand command;
        const auto* breaks = sdk::CallVirtual<const sdk::CommandBreakSet*>(
            cvar, sdk::cvar_slot::kGetCommandBreakCharacters);
        // An overflowing line yields no arguments and goes to the engine whole.
        static_cast<void>(command.Tokenize(copy.c_str(), breaks, Tier0Warning()));
        // A line of blanks gets past the empty check above but gives no arguments, so there is no
        // command name to look up.
        if (command.ArgC() > 0) {
            const sdk::ConCommandRef ref = sdk::CallVirtual<sdk::ConCommandRef, const char*>(
                cvar, sdk::cvar_slot::kFindConCommand, command.Arg(0));
            const sdk::ConCommandData* data =
                ref != sdk::kConCommandNone
                    ? sdk::CallVirtual<sdk::ConCommandData*, sdk::ConCommandRef>(
                          cvar, sdk::cvar_slot::kGetConCommandData, ref)
                    : nullptr;
            // Data is null when the name is not a registered command. That case and a command
            // marked for the client route both fall through to the engine call below.
            if (data != nullptr && (data->flags & sdk::kConCommandFlagClientCommandRoute) == 0) {
                // The slot in the context is what ties the dispatched command to this player.
                const sdk::CommandContext context{0, identity.slot};
                sdk::CallVirtual<void, sdk::ConCommandRef, const sdk::CommandContext&,
                                 const sdk::CCommand&>(cvar, sdk::cvar_slot::kDispatchConCommand,
                                                       ref, context, command);
                return true;
            }
        }
        // The line goes in as an argument to a fixed "%s" format, so a percent sign in it stays
        // plain text and is not read as a conversion.
        sdk::CallVirtual<void, std::int32_t, const char*, const char*>(
            engineServer, sdk::engine_server_slot::kClientCommand, identity.slot, "%s",
            copy.c_str());
        return true;
    } catch (...) {
        // An exception, for example from copying the line, is turned into an ordinary failure here
        // because the method is noexcept.
        runtime::AssignErrorView(error,
                                 "Client command has an invalid context, length, or newline.");
        return fail();
    }
}

// Moves a human player to an exact spot and view in two measured steps: stop and teleport, read
// the position back, then set the angles and read them back. Returning true means both readings
// were within kSnapTolerance. A failure in the second step leaves the player at the new position,
// since nothing is rolled back.
bool PlayerService::SnapViewAngles(const PlayerRef& player, const PlayerVector& position,
                                   const PlayerVector& angles, std::string& error) noexcept {
    error.clear();
    const auto fail = [&] {
        ++status_.teleportFailures;
        return false;
    };
    // Finite input matters for the readbacks too: a comparison with NaN is false, so a NaN target
    // would slip through the tolerance tests as if it had been reached.
    if (!IsReady() || viewSnap_ == nullptr || !IsFiniteVector(position) ||
        !IsFiniteVector(angles)) {
        runtime::AssignErrorView(error,
                                 "Player view snap requires the audited server.dll, a ready game "
                                 "thread, and finite coordinates.");
        return fail();
    }
    const PlayerIdentity identity = IdentityOf(player);
    // When the identity does not resolve, the resolver's own message is kept; the general text
    // below serves the bot case, which sets no message.
    if (!ResolvePlayerObject(identity, error) || IsBot(player)) {
        runtime::AssignErrorIfEmpty(error, "Player view snap requires a current human player.");
        return fail();
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPlayerPawn, entities, error) ||
        entities.playerPawn == nullptr) {
        runtime::AssignErrorIfEmpty(error, "Player view snap requires a live PlayerPawn.");
        return fail();
    }
    // Stopping the player is best effort. Its messages go to a separate string, because text left
    // in error would keep AssignErrorIfEmpty from reporting the real cause of a later failure.
    std::string dropped;
    // Velocity and base velocity are cleared before the teleport, so that leftover motion does not
    // carry the player off the target.
    static_cast<void>(SetVelocity(identity, PlayerVector{}, dropped));
    static_cast<void>(ClearBaseVelocity(identity, dropped));
    // The teleport counts its own failure.
    if (!TeleportPosition(identity, position, error)) {
        return false;
    }
    PlayerVector actual{};
    const bool positioned = GetPosition(player, actual, error);
    // Each axis is tested by itself: with a target x of 100, a reading of 102 passes and 102.5
    // fails.
    if (!positioned || std::fabs(actual[0] - position[0]) > kSnapTolerance ||
        std::fabs(actual[1] - position[1]) > kSnapTolerance ||
        std::fabs(actual[2] - position[2]) > kSnapTolerance) {
        // Fixed storage keeps the message free of allocation; snprintf cuts text that does not fit
        // and still terminates it.
        std::array<char, 192> text{};
        std::snprintf(text.data(), text.size(),
                      "Position-only Teleport mismatch actual=(%.2f %.2f %.2f) target=(%.2f "
                      "%.2f %.2f).",
                      actual[0], actual[1], actual[2], position[0], position[1], position[2]);
        runtime::AssignErrorIfEmpty(error, text.data());
        return fail();
    }
    // The function returns nothing, so the reading that follows is the one sign of whether it
    // worked.
    reinterpret_cast<ViewSnapFn>(viewSnap_)(entities.playerPawn, angles.data());
    PlayerVector view{};
    const bool viewed = GetViewAngles(player, view, error);
    // Yaw wraps around, so its difference is reduced to the range -180 to 180 first. A reading of
    // 179 against a request of -179 differs by 358, which reduces to -2 and passes, where a plain
    // subtraction would fail. Pitch is compared directly, and roll is not compared.
    if (!viewed || std::fabs(view[0] - angles[0]) > kSnapTolerance ||
        std::fabs(std::remainder(static_cast<double>(view[1]) - angles[1], 360.0)) >
            kSnapTolerance) {
        runtime::AssignErrorIfEmpty(
            error, "The audited view-snap function did not set the requested angles.");
        return fail();
    }
    return true;
}

// Hands one command to the server console. It returns false without a message or a counter, so the
// callers that report errors supply both themselves.
bool PlayerService::RunServerCommand(std::string_view line) noexcept {
    void* engineServer = EngineServer();
    // Line breaks and semicolons separate console commands and a zero byte would cut the text
    // short, so refusing them keeps one call to one command. The explicit length 4 is needed
    // because the set itself contains a zero byte.
    if (!IsReady() || engineServer == nullptr || line.empty() ||
        line.size() > kMaxServerCommandLength ||
        line.find_first_of(std::string_view("\r\n;\0", 4)) != line.npos) {
        return false;
    }
    // Zero-filled, so the terminator is already in place: a line of 1023 bytes fills indexes 0 to
    // 1022, the newline goes to 1023, and index 1024 stays zero.
    std::array<char, kMaxServerCommandLength + 2> text{};
    std::memcpy(text.data(), line.data(), line.size());
    // The newline ends the command. Without it, two calls in a row, as AddBot makes, could run
    // together into one line.
    text[line.size()] = '\n';
    sdk::CallVirtual<void, const char*>(engineServer, sdk::engine_server_slot::kServerCommand,
                                        text.data());
    return true;
}

// Success means that the command was handed to the engine, not that the bots have already left.
bool PlayerService::KickAllBots(std::string& error) noexcept {
    error.clear();
    ++status_.botKicks;
    if (!RunServerCommand("bot_kick all")) {
        ++status_.botKickFailures;
        runtime::AssignErrorView(
            error, "Kicking all training Bots requires a ready game-thread PlayerService.");
        return false;
    }
    return true;
}

// Adds a bot through two console commands and reports success once they are handed over; it does
// not wait for the bot to appear or return its identity.
bool PlayerService::AddBot(PlayerTeam team, std::string& error) noexcept {
    error.clear();
    ++status_.botAdditions;
    const auto fail = [&](std::string_view text) {
        runtime::AssignErrorView(error, text);
        ++status_.botAdditionFailures;
        return false;
    };
    void* engineServer = EngineServer();
    if (!IsReady() || engineServer == nullptr) {
        return fail("Adding a training Bot requires a ready game-thread PlayerService.");
    }
    // Spectator is refused here, so the choice below between T and CT covers each team that gets
    // through.
    if (!IsPlayingTeam(team)) {
        return fail("Adding a training Bot requires team T or CT.");
    }
    // Both fixed lines pass RunServerCommand's checks on the service checked above.
    static_cast<void>(
        RunServerCommand(team == PlayerTeam::kTerrorist ? "bot_join_team T" : "bot_join_team CT"));
    // Has to follow the team command, because the bot joins the team that is set when it is added.
    static_cast<void>(RunServerCommand("bot_add"));
    return true;
}

// Disconnects one bot by its slot instead of by a console command, so the bot's name plays no part
// and needs no quoting.
bool PlayerService::KickBot(const PlayerIdentity& identity, std::string& error) noexcept {
    error.clear();
    ++status_.botKicks;
    const auto fail = [&] {
        ++status_.botKickFailures;
        return false;
    };
    void* engineServer = EngineServer();
    if (!IsReady() || engineServer == nullptr) {
        runtime::AssignErrorView(error, "Kicking a training Bot requires a ready PlayerService.");
        return fail();
    }
    const std::optional<PlayerRef> player = ResolvePlayerObject(identity, error);
    // The bot check protects humans: without it, an identity belonging to a human player would be
    // disconnected with the bot-kick reason.
    if (!player || !IsBot(*player)) {
        runtime::AssignErrorIfEmpty(error,
                                    "Kicking a training Bot requires a current Bot identity.");
        return fail();
    }
    sdk::CallVirtual<void, std::int32_t, std::int32_t, const char*>(
        engineServer, sdk::engine_server_slot::kDisconnectClient, identity.slot,
        sdk::kBotKickDisconnectReason, kBotKickText);
    return true;
}

// Moves a player through the controller's own virtual ChangeTeam, found through the audited slot
// table. Unlike SwitchTeam, it accepts spectator, needs no bound function pointer, and keeps no
// counters in status_.
bool PlayerService::ChangeTeam(const PlayerIdentity& identity, PlayerTeam team,
                               std::string& error) noexcept {
    error.clear();
    if (team == PlayerTeam::kSpectator) {
        // Checked before anything is touched, so a single unusable observer field leaves the
        // player on the current team.
        for (const std::uint8_t field : kSpectatorFields) {
            if (!IsFieldUsable(field)) {
                runtime::AssignErrorView(
                    error, "Native spectator Schema is unavailable; keeping the practice player.");
                return false;
            }
        }
    }
    // Stops values outside the three known teams before they are cast to an integer and passed to
    // the game.
    if (team != PlayerTeam::kSpectator && !IsPlayingTeam(team)) {
        runtime::AssignErrorView(error, "ChangeTeam requires spectator, T, or CT.");
        return false;
    }
    if (entitySystem_ == nullptr) {
        runtime::AssignErrorView(error, "Player action requires EntitySystem.");
        return false;
    }
    if (!ResolvePlayerObject(identity, error)) {
        return false;
    }
    // Both outputs are used: the handle to find the vtable slot, and the pointer as the object the
    // function is called on.
    std::int32_t controllerHandle = -1;
    void* controller = nullptr;
    if (!ResolveController(identity, controllerHandle, controller, error)) {
        return false;
    }
    void* function = nullptr;
    if (!ResolveAuditedSlot(controllerHandle, kChangeTeamSlot, "Player controller ChangeTeam",
                            function, error)) {
        return false;
    }
    reinterpret_cast<ChangeTeamFn>(function)(controller, static_cast<std::int32_t>(team));
    return true;
}

// Moves a player between T and CT with the bound SwitchTeam function, which is called directly and
// not through the vtable. The void call gives no result, so true means that the call was made.
bool PlayerService::SwitchTeam(const PlayerIdentity& identity, PlayerTeam team,
                               std::string& error) noexcept {
    error.clear();
    ++status_.teamSwitches;
    const auto fail = [&] {
        ++status_.teamSwitchFailures;
        return false;
    };
    // The function pointer is tested along with the services because it is called below without
    // another check.
    if (!IsReady() || entitySystem_ == nullptr || switchTeam_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Switching a player team requires a ready PlayerService and a "
                                 "verified CCSPlayerController::SwitchTeam resolver.");
        return fail();
    }
    if (!IsPlayingTeam(team)) {
        runtime::AssignErrorView(error, "Switching a player team requires T or CT.");
        return fail();
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kController, entities, error)) {
        return fail();
    }
    reinterpret_cast<SwitchTeamFn>(switchTeam_)(entities.controller,
                                                static_cast<std::int32_t>(team));
    return true;
}

// Respawns a player in two game calls: SetPawn gives the controller its PlayerPawn, then Respawn
// runs on that controller. The checks walk from slot to session to controller to pawn, and the
// game is not asked to change anything until they have all passed.
bool PlayerService::Respawn(const PlayerRef& player, std::string& error) noexcept {
    error.clear();
    ++status_.respawns;
    const auto fail = [&](std::string_view text) {
        // An empty text means that the helper that failed has already filled error, so its more
        // exact message is left in place.
        if (!text.empty()) {
            runtime::AssignErrorView(error, text);
        }
        ++status_.respawnFailures;
        return false;
    };
    if (!IsReady() || interfaces_ == nullptr || entitySystem_ == nullptr || setPawn_ == nullptr) {
        return fail(
            "Respawning a player requires a ready game-thread PlayerService and a verified "
            "CBasePlayerController::SetPawn resolver.");
    }
    if (player.slot < 0 || player.slot >= kPlayerSlotCount) {
        return fail("Player action requires a valid player slot.");
    }
    // A slot can be taken over by another player after a disconnect. Comparing session ids keeps
    // an old reference from respawning the newcomer.
    const PlayerSession* session = GetSession(player.slot);
    if (session == nullptr || session->sessionId != player.sessionId) {
        return fail("Player action rejected a stale or missing PlayerSession.");
    }
    if (!entitySystem_->IsReady()) {
        return fail("Player action requires a ready EntitySystem.");
    }
    // Controllers sit one index above their slot, because entity index 0 is the world: slot 0 is
    // entity 1, and slot 9 is entity 10.
    const entities::EntityAtIndexResult found =
        entitySystem_->EntityAtIndex(static_cast<std::uint32_t>(player.slot) + 1);
    if (static_cast<std::int32_t>(found.handle) == -1 || found.entity == nullptr) {
        return fail("Player action rejected an unavailable Controller.");
    }
    std::int32_t playerPawnHandle = -1;
    void* playerPawn = nullptr;
    if (!ResolveEntityHandleField(found.entity, player_field::kPlayerPawn, "PlayerPawn",
                                  playerPawnHandle, playerPawn, error)) {
        return fail({});
    }
    // The address is looked up through the first controller that needs it and then reused for
    // other players. It is stored after a successful lookup, so a failed one is tried again on the
    // next call.
    if (respawnTarget_ == nullptr) {
        void* target = nullptr;
        if (!ResolveAuditedSlot(static_cast<std::int32_t>(found.handle), kRespawnSlot,
                                "Player controller", target, error)) {
            return fail({});
        }
        respawnTarget_ = target;
    }
    // Must come before Respawn, so that the controller already holds the PlayerPawn when the game
    // respawns it.
    reinterpret_cast<SetPawnFn>(setPawn_)(found.entity, playerPawn, true, false, false, false);
    reinterpret_cast<RespawnFn>(respawnTarget_)(found.entity);
    return true;
}

bool PlayerService::ForceDeadState(const PlayerIdentity& identity, std::string& error) noexcept {
    return ForceLifeState(identity, false, error);
}

bool PlayerService::ForceAliveState(const PlayerIdentity& identity, std::string& error) noexcept {
    return ForceLifeState(identity, true, error);
}

// Shared body of the two forced states. It writes the Schema fields directly and does not go
// through the game's own kill or respawn. Death writes health 0, life state 2 and alive 0; revival
// writes maximum health and health 100, life state 0 and alive 1. The pawn and the controller each
// hold a copy of the health, and both are updated.
bool PlayerService::ForceLifeState(const PlayerIdentity& identity, bool alive,
                                   std::string& error) noexcept {
    using namespace control_field;
    error.clear();
    // The conditional yields the counter itself, so one expression increments either the revival
    // or the death count.
    ++(alive ? status_.forcedRevivals : status_.forcedDeaths);
    const auto fail = [&] {
        ++(alive ? status_.forcedRevivalFailures : status_.forcedDeathFailures);
        return false;
    };
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr) {
        runtime::AssignErrorView(
            error, alive ? "Forcing a player alive state requires a ready game-thread "
                           "PlayerService, PlayerSchema, and a valid health value."
                         : "Forcing a player dead state requires a ready game-thread "
                           "PlayerService and PlayerSchema.");
        return fail();
    }
    PlayerEntities entities;
    // The pawn is tested separately because the resolver can succeed without giving one, and the
    // writes below need it.
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, error) ||
        entities.pawn == nullptr) {
        runtime::AssignErrorIfEmpty(
            error, alive ? "Forcing a player alive state rejected an unavailable Pawn."
                         : "Forcing a player dead state rejected an unavailable Pawn.");
        return fail();
    }
    const std::string_view failure = alive ? kAliveFieldsFailure : kDeadFieldsFailure;
    const std::int32_t health = alive ? kReviveHealth : 0;
    const auto lifeState = static_cast<std::uint8_t>(alive ? 0 : kDeadLifeState);
    const auto isAlive = static_cast<std::uint8_t>(alive ? 1 : 0);
    // This field is optional: when it cannot be used, both its write and its notification are
    // skipped and the change still succeeds. The other fields are required. The answer is kept so
    // that both places agree.
    const bool withAlive = IsFieldUsable(kPawnIsAlive);
    // A revival sets the maximum health first; a write that fails leaves the earlier ones.
    if ((alive && !WriteSchemaField(kMaxHealth, entities.pawn, BytesOf(health), failure, error)) ||
        !WriteSchemaField(kHealth, entities.pawn, BytesOf(health), failure, error) ||
        !WriteSchemaField(player_field::kLifeState, entities.pawn, BytesOf(lifeState), failure,
                          error) ||
        !WriteSchemaField(kPawnHealth, entities.controller, BytesOf(health), failure, error) ||
        (withAlive &&
         !WriteSchemaField(kPawnIsAlive, entities.controller, BytesOf(isAlive), failure, error))) {
        return fail();
    }
    // Once more, so that the clients see the whole change together.
    const engine::PlayerSchema& schema = *playerSchema_;
    // Maximum health is left alone on a forced death, so there is nothing to announce for it in
    // that case.
    if (alive) {
        detail::NotifyField(schema, kMaxHealth, entities.pawn);
    }
    detail::NotifyField(schema, kHealth, entities.pawn);
    detail::NotifyField(schema, player_field::kLifeState, entities.pawn);
    detail::NotifyField(schema, kPawnHealth, entities.controller);
    if (withAlive) {
        detail::NotifyField(schema, kPawnIsAlive, entities.controller);
    }
    return true;
}

// Changes the name in two places: the server-side client record first, then the controller's
// Schema field with its network notification. There is no rollback, so a failure in the second
// part leaves the client record with the new name.
bool PlayerService::SetPlayerName(const PlayerIdentity& identity, std::string_view name,
                                  std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || clients_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Setting a player name requires a ready game-thread "
                                 "PlayerService, EntitySystem, PlayerSchema, and "
                                 "ServerSideClientService.");
        return false;
    }
    // Using >= keeps one byte for the terminator: 127 bytes pass, 128 do not. The explicit length
    // 3 keeps the leading zero byte in the searched set; as a plain C string that set would be
    // empty.
    if (name.empty() || name.size() >= kPlayerNameBytes ||
        name.find_first_of(std::string_view("\0\r\n", 3)) != name.npos) {
        runtime::AssignErrorView(error, "Setting a player name rejected an invalid name.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kController, entities, error)) {
        return false;
    }
    if (!clients_->SetName(identity.slot, name, error)) {
        return false;
    }
    // The whole zero-filled buffer is written, not just the new characters, so replacing a long
    // name with a short one leaves no tail of the old name behind the terminator.
    std::array<char, kPlayerNameBytes> buffer{};
    std::memcpy(buffer.data(), name.data(), name.size());
    // The write and the notification are separate steps here, so that each failure gets its own
    // message. If the notification fails, the field already holds the new name.
    if (!WriteFieldSilently(control_field::kPlayerName, entities.controller, buffer)) {
        runtime::AssignErrorView(
            error, "Controller player-name Schema field is unavailable or unwritable.");
        return false;
    }
    if (!detail::NotifyField(*playerSchema_, control_field::kPlayerName, entities.controller)) {
        runtime::AssignErrorView(error, "Controller player-name network notification failed.");
        return false;
    }
    return true;
}

// Resolves the player's pawn and passes the model change to the entity lifecycle service, whose
// result and message are returned unchanged. Apart from being non-empty, the path is not checked
// here.
bool PlayerService::SetPlayerModel(const PlayerIdentity& identity, std::string_view model_path,
                                   std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entityServices_.lifecycle == nullptr) {
        runtime::AssignErrorView(error,
                                 "Setting a player model requires a ready game-thread "
                                 "PlayerService and EntityLifecycleService.");
        return false;
    }
    if (model_path.empty()) {
        runtime::AssignErrorView(error, "Setting a player model requires a model path.");
        return false;
    }
    // The model belongs to the pawn and not to the controller, so a player without a live pawn is
    // refused with the text given here.
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Setting a player model requires a live controller Pawn.", entities,
                     error)) {
        return false;
    }
    return entityServices_.lifecycle->SetModel(entities.pawn, model_path, error);
}

}  // namespace vorelix::players
