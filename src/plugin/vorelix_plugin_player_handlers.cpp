// The player handlers: plain functions that the game-event and user-command sources register
// with the plug-in as their context (each returns at once for a null context), and the plug-in's
// part of the menu hub's player events. None lets an exception reach the game.

#include <cstdint>
#include <optional>
#include <string>

#include "events/game_event_readers.h"
#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {
namespace {

VorelixPlugin* PluginOf(void* context) noexcept {
    return static_cast<VorelixPlugin*>(context);
}

// Calls `forward` on the active module, if any; what the module throws stays with it.
template <class Forward>
void ForwardToModule(training::TrainingModule* module, Forward forward) noexcept {
    if (module == nullptr) {
        return;
    }
    try {
        forward(*module);
    } catch (...) {
        // The game's event goes on; the module reports its own failures.
    }
}

}  // namespace

void VorelixPlugin::OnFrameworkPlayerSpawn(std::int32_t player_slot, void* context) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    if (plugin == nullptr) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        plugin->players_.ResolveEventPlayer(player_slot, error);
    if (!player) {
        return;
    }
    // A new life starts without the panel.
    plugin->training_.equipmentHud.Close("player-spawn", player->slot);
}

// The plug-in's part of the hub's player events, for the event's current player: the logo
// billboards on a human's spawn while a map runs, then the active module's own handler
// (what it throws stays with it).
void VorelixPlugin::OnTrainingPlayerSpawned(const players::PlayerIdentity& identity) noexcept {
    if (scheduling_.mapLifecycle.active &&
        !players_.IsBot(players::PlayerRef{identity.slot, identity.sessionId})) {
        logoBillboards_.OnHumanSpawn(scheduling_.mapLifecycle.generation);
    }
    ForwardToModule(ActiveTrainingModule(), [&](training::TrainingModule& module) {
        module.OnPlayerSpawn(events::PlayerSpawnEvent{identity.slot});
    });
}

void VorelixPlugin::OnTrainingPlayerTeamChanged(const events::PlayerTeamEvent& event) noexcept {
    ForwardToModule(ActiveTrainingModule(),
                    [&](training::TrainingModule& module) { module.OnPlayerTeam(event); });
}

void VorelixPlugin::OnTrainingPlayerDied(const players::PlayerIdentity& identity) noexcept {
    // The scene editor's HUD closes here once for each of its two player references that is
    // the dead player (same slot and session), with the editor.
    ForwardToModule(ActiveTrainingModule(), [&](training::TrainingModule& module) {
        events::PlayerDeathEvent death;
        death.playerSlot = identity.slot;
        module.OnPlayerDeath(death);
    });
}

bool VorelixPlugin::FilterUserCmdObserver(void* context, std::uint64_t key) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    if (plugin == nullptr) {
        return false;
    }
    return plugin->ui_.menuInput.IsBoundOwner(
               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(key))) ||
           plugin->ModuleWantsUserCmd(key);
}

void VorelixPlugin::ObserveUserCmd(void* context, std::uint64_t key,
                                   const movement::UserCmdSnapshot& snapshot) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    if (plugin == nullptr) {
        return;
    }
    // The key is an opaque pawn identity; the table keeps it as the bound owner.
    plugin->ui_.menuInput.RecordButtons(
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(key)), snapshot.buttons[0]);
    ForwardToModule(plugin->ActiveTrainingModule(), [&](training::TrainingModule& module) {
        if (module.WantsUserCmdSnapshot(key)) {
            module.ObserveUserCmdSnapshot(key, snapshot);
        }
    });
}

bool VorelixPlugin::FilterBotUserCmdOverride(void* context, std::uint64_t key) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    bool wanted = false;
    if (plugin != nullptr) {
        ForwardToModule(plugin->ActiveTrainingModule(), [&](training::TrainingModule& module) {
            wanted = module.WantsBotUserCmdOverride(key);
        });
    }
    return wanted;
}

bool VorelixPlugin::OverrideBotUserCmd(void* context, std::uint64_t key,
                                       movement::UserCmdSnapshot& snapshot) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    bool written = false;
    if (plugin != nullptr) {
        // A module that threw leaves the command as the game made it.
        ForwardToModule(plugin->ActiveTrainingModule(), [&](training::TrainingModule& module) {
            written =
                module.WantsBotUserCmdOverride(key) && module.OverrideBotUserCmd(key, snapshot);
        });
    }
    return written;
}

// The active module's WantsUserCmdSnapshot for `key`; false without one, or when it threw.
bool VorelixPlugin::ModuleWantsUserCmd(std::uint64_t key) noexcept {
    bool wanted = false;
    ForwardToModule(ActiveTrainingModule(), [&](training::TrainingModule& module) {
        wanted = module.WantsUserCmdSnapshot(key);
    });
    return wanted;
}

void VorelixPlugin::OnPlayerSpawnProbe(void* event, void* context) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    if (plugin == nullptr || event == nullptr) {
        return;
    }
    plugin->RunPlayerSpawnProbe(events::ReadEventPlayerController(event));
}

// The read-only probe and the chat lines, after the event is read.
void VorelixPlugin::RunPlayerSpawnProbe(const void* controller) noexcept {
    try {
        if (playerSpawnProbe_.Observe(controller, MovementHookSettled()) ==
            PlayerSpawnProbe::Outcome::kPassed) {
            TryInstallMovementHook(playerSpawnProbe_.LastPawn());
        }
    } catch (...) {
        // Out of memory for an error text: the next spawn tries again.
    }
}

// The hook's four resolved pointers are all present (installed), or the capability was
// given up: a known pawn needs no further spawn probe.
bool VorelixPlugin::MovementHookSettled() const noexcept {
    const CapabilityRecord* hook = capabilities_.Find(capability::kMovementUserCmd);
    return engine_.movementHook.HooksInstalled() ||
           (hook != nullptr && hook->state == CapabilityState::kUnavailable);
}

// The user-command hook's install probe with a spawned pawn's handle (-1 for none): from the
// read-only probe's success and from the game frame's retry. Game thread only.
void VorelixPlugin::TryInstallMovementHook(std::int32_t pawn_handle) noexcept {
    try {
        movementHookInstaller_.Try(pawn_handle, engine_.nativeRuntime.Runtime());
    } catch (...) {
        // Out of memory for a sentence: the next spawn or 64th frame tries again.
    }
}

void VorelixPlugin::OnPlayerChat(void* event, void* context) noexcept {
    VorelixPlugin* plugin = PluginOf(context);
    if (plugin == nullptr || event == nullptr) {
        return;
    }
    const events::PlayerChatEvent chat = events::ReadPlayerChatEvent(event);
    plugin->HandlePlayerChat(PlayerChat{chat.playerSlot, chat.teamOnly, chat.text});
}

void VorelixPlugin::HandlePlayerChat(const PlayerChat& chat) noexcept {
    try {
        playerChatLines_.Handle(chat,
                                [this](const players::PlayerRef& player, const PlayerChat& line) {
                                    return commands_.DispatchChat(commands::ChatMessage{
                                        players::PlayerIdentity{player.slot, -1, player.sessionId},
                                        line.teamOnly, line.text});
                                });
    } catch (...) {
        // Out of memory for a line: the chat line goes unreported.
    }
}

}  // namespace vorelix::plugin
