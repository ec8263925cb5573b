#pragma once
// The one interface through which the training coordinator and the plug-in core reach a
// training module, whoever wrote it: `TrainingModule`, twenty virtual operations in a fixed slot
// order, plus the values they pass (`TrainingPlayerStatus`, `TrainingStopReason`) and the names
// of the six known modules. Every call arrives on the game thread except the user-command four
// (slots 13 to 16), which run where the game simulates commands (the game thread on the game's
// own server; a module must not assume it); slots 7 to 19 reach only the module of the
// coordinator's active session, and only while that session is active.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "events/game_event_readers.h"
#include "players/player_identity.h"
#include "training/session/start_training_payload.h"

namespace vorelix::training {

// The names the six modules return from Name, in the order the coordinator, the availability
// check and the training menu read them.
inline constexpr std::size_t kTrainingModuleCount = 6;
inline constexpr std::array<std::string_view, kTrainingModuleCount> KnownTrainingModuleNames = {
    "PreAim", "Nades", "SniperTraining", "SprayControl", "DevBotPool", "DevSceneEditor",
};

// What a player other than the training player is told when he asks a running training for a
// change (the training menu, a module's chat command) that the module has no refusal text for.
inline constexpr const char* kOnlyTrainingPlayerText = "Only the training player can do that.";

// True when `name` is byte for byte one of KnownTrainingModuleNames.
constexpr bool IsKnownTrainingModuleName(std::string_view name) noexcept {
    for (const std::string_view known : KnownTrainingModuleNames) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

// Why a session ends; modules log and publish the text, the usage tracker records it.
enum class TrainingStopReason : std::uint8_t {
    kAppRequested = 0,  // the desktop application or a menu stops training
    kModuleSwitch = 1,  // a start targets another module (and before any fresh start)
    kReconfigure = 2,   // never passed by the coordinator; available to modules
    kMapChange = 3,     // a map activates or ends, or a start needs another map
    kStartFailed = 4,   // a start, reconfigure or its publication failed
    kPluginUnload = 5,  // shutdown
};

// "app-requested", "module-switch", "reconfigure", "map-change", "start-failed",
// "plugin-unload"; any other value "invalid".
std::string_view TrainingStopReasonName(TrainingStopReason reason) noexcept;

// The module's training player as of now. The empty status (the default value) has slot -1,
// user id -1, session id 0 and both flags false.
struct TrainingPlayerStatus {
    players::PlayerIdentity player;
    bool engaged = false;         // the module is practising with this player now
    bool restartPending = false;  // the module waits to restart its session for this player
};

// The engaged training player of the session that runs now; none when no session runs or its
// player is not engaged (the plug-in answers it from the coordinator's active module).
using ActiveTrainingPlayerQuery = std::function<std::optional<players::PlayerIdentity>()>;

// Abstract; no data of its own. Modules are owned by the plug-in's module host and never
// copied. The slot number of each operation is given in front of it; the base behaviours of
// slots 7 to 19 are what a module keeps when it does not provide its own.
class TrainingModule {
  public:
    TrainingModule() = default;
    TrainingModule(const TrainingModule&) = delete;
    TrainingModule& operator=(const TrainingModule&) = delete;

    // 0.
    virtual ~TrainingModule() = default;

    // 1. Non-empty and never changing; compared byte for byte by the registry, the coordinator
    // and the usage tracker.
    virtual std::string_view Name() const noexcept = 0;

    // 2. Every registered module, in registration order, each time a map becomes active (after
    // an active session was stopped with map-change). `map` is valid only during the call;
    // `mapGeneration` is never 0 for a real map and lets the module recognise stale work.
    virtual void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) = 0;
    // 3. Every registered module, in registration order, at level shutdown.
    virtual void OnMapEnd() = 0;

    // 4. A start targets this module while it does not hold the active session. The coordinator
    // always passes true for `switchedModule`; `sessionId` is at least 1 and never reused.
    // False is a refusal with an English sentence in `error`; the coordinator then calls Stop
    // with start-failed on this module.
    virtual bool Start(const StartTrainingPayload& payload, bool switchedModule,
                       std::uint64_t sessionId, std::string& error) = 0;
    // 5. A start targets the module that holds the active session: apply `payload` to it. False
    // makes the coordinator stop the session with start-failed.
    virtual bool Reconfigure(const StartTrainingPayload& payload, std::uint64_t sessionId,
                             std::string& error) = 0;
    // 6. Ends the module's session; must accept being called when no session runs.
    virtual void Stop(TrainingStopReason reason) = 0;

    // 7. The training player; the base reports the empty status.
    virtual TrainingPlayerStatus GetTrainingPlayerStatus() { return TrainingPlayerStatus{}; }

    // 8. A client was put in the server; `clientKind` 1 is a bot.
    virtual void OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) {
        static_cast<void>(player);
        static_cast<void>(clientKind);
    }
    // 9. A client left; `reason` is the engine's code.
    virtual void OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) {
        static_cast<void>(player);
        static_cast<void>(reason);
    }

    // 10. to 12. The typed game events, forwarded by the core's listeners.
    virtual void OnPlayerSpawn(const events::PlayerSpawnEvent& event) { static_cast<void>(event); }
    virtual void OnPlayerTeam(const events::PlayerTeamEvent& event) { static_cast<void>(event); }
    virtual void OnPlayerDeath(const events::PlayerDeathEvent& event) { static_cast<void>(event); }

    // The pawn of slots 13 to 16 is the address of the pawn entity whose command runs, as an
    // opaque value: compared, never dereferenced.
    // 13. Whether the module wants the snapshot of this pawn's command.
    virtual bool WantsUserCmdSnapshot(std::uint64_t pawn) {
        static_cast<void>(pawn);
        return false;
    }
    // 14. Read-only delivery of the snapshot, after slot 13 said true.
    virtual void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                        const movement::UserCmdSnapshot& snapshot) {
        static_cast<void>(pawn);
        static_cast<void>(snapshot);
    }
    // 15. True when the module drives this (bot) pawn's command.
    virtual bool WantsBotUserCmdOverride(std::uint64_t pawn) {
        static_cast<void>(pawn);
        return false;
    }
    // 16. Only right after slot 15 said true for the same pawn. True writes the snapshot's
    // button words back into the engine's command; false leaves the command as it was.
    virtual bool OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) {
        static_cast<void>(pawn);
        static_cast<void>(snapshot);
        return false;
    }

    // 17. Whether the module handles this player's menu keys itself (false leaves them to the
    // generic menu service).
    virtual bool HandlesMenuInput(std::int32_t playerSlot) {
        static_cast<void>(playerSlot);
        return false;
    }
    // 18. The menu key. False with a text in `error`: the menu could not be opened or closed.
    virtual bool ToggleMenu(std::int32_t playerSlot, std::string& error) {
        static_cast<void>(playerSlot);
        static_cast<void>(error);
        return false;
    }
    // 19. The back key.
    virtual bool MenuBack(std::int32_t playerSlot, std::string& error) {
        static_cast<void>(playerSlot);
        static_cast<void>(error);
        return false;
    }
};

}  // namespace vorelix::training
