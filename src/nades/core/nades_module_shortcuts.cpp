// The Nades module's eight shortcut console commands: registered together into the
// replay-shortcut group by a start (all or none), kept across Stop, removed by the runtime
// reset. Each acts only for the bound training player of a running session.

#include <array>
#include <string>

#include "commands/command_service.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/replay_texts.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kReplayShortcutFailedText =
    "Nades replay shortcut command registration failed.";
constexpr std::string_view kHotkeyFailedText = "Nades hotkey command registration failed.";

struct ShortcutActionRow {
    std::string_view command;
    std::string_view description;
    std::string_view action;
};

constexpr std::array<ShortcutActionRow, 6> kShortcutActionRows = {{
    {"vorelix_nades_add_t_bot", "Add a Terrorist bot at the current position.", "nades.addTBot"},
    {"vorelix_nades_add_ct_bot", "Add a Counter-Terrorist bot at the current position.",
     "nades.addCtBot"},
    {"vorelix_nades_kick_bot", "Kick the aimed VORELIX Nades bot.", "nades.kickBot"},
    {"vorelix_nades_clear_effects", "Clear popped VORELIX Nades grenade effects.",
     "nades.clearEffects"},
    {"vorelix_nades_rethrow", "Repeat the previous VORELIX Nades projectile.", "nades.rethrow"},
    {"vorelix_nades_toggle_markers", "Show or hide VORELIX Nades points.", "nades.toggleMarkers"},
}};

}  // namespace

std::optional<players::PlayerRef> NadesModule::ResolveShortcutPlayer(std::int32_t slot) {
    CheckGameThread();
    const std::optional<players::PlayerIdentity>& bound = ctx_.trainingPlayer.identity;
    if (!ctx_.status.active || slot < 0 || !ctx_.trainingPlayer.bound || !bound.has_value() ||
        bound->slot != slot) {
        return std::nullopt;
    }
    std::string error;
    return ResolveTrainingPlayer(error);
}

void NadesModule::RegisterReplayShortcutCommands() {
    CheckGameThread();
    commands::CommandService* commands = ctx_.bindings.commands;
    if (commands == nullptr || !ctx_.status.prepared || shortcutHooks_.LiveCount() != 0) {
        return;
    }
    NadesModuleStatus& status = ctx_.status;
    const auto fail = [&](const std::string& error, std::string_view fallback, const char* line) {
        runtime::AssignErrorView(status.lastError,
                                 error.empty() ? fallback : std::string_view(error));
        runtime::Log::Printf(line, status.lastError.c_str());
    };
    std::string error;
    try {
        const std::uint64_t record = commands->RegisterCommand(
            shortcutHooks_, "vorelix_record_toggle", "Toggle VORELIX Nades replay recording.",
            [this](const commands::CommandInvocation& invocation) {
                const std::optional<players::PlayerRef> player =
                    ResolveShortcutPlayer(invocation.playerSlot);
                if (!player.has_value() || !ctx_.trainingPlayer.identity.has_value()) {
                    return;
                }
                if (replayRecorder_.IsRecording()) {
                    EndReplayRecording(*ctx_.trainingPlayer.identity);
                } else {
                    StartReplayRecording(*ctx_.trainingPlayer.identity);
                }
            },
            error);
        if (record == 0) {
            fail(error, kReplayShortcutFailedText,
                 "[VORELIX] Nades replay shortcut command unavailable: %s\n");
            return;
        }
        error.clear();
        const std::uint64_t replay = commands->RegisterCommand(
            shortcutHooks_, "vorelix_record_replay", "Replay the latest VORELIX Nades recording.",
            [this](const commands::CommandInvocation& invocation) {
                const std::optional<players::PlayerRef> player =
                    ResolveShortcutPlayer(invocation.playerSlot);
                if (!player.has_value() || !ctx_.trainingPlayer.identity.has_value()) {
                    return;
                }
                if (playback_.IsActive()) {
                    StopReplay("shortcut-toggle", true);
                } else if (const std::optional<training::BotReplayRecording>& last =
                               replayRecorder_.LastRecording();
                           last.has_value() && last->frames.size() > 1) {
                    StartReplayPlayback(*ctx_.trainingPlayer.identity, *last, "shortcut");
                } else {
                    ctx_.messages.SendLocalizedChat(player->slot, ctx_.status.locale,
                                                    replay_text::kNoRecording);
                }
            },
            error);
        if (replay == 0) {
            shortcutHooks_.ReleaseAll();
            fail(error, kReplayShortcutFailedText,
                 "[VORELIX] Nades replay shortcut command unavailable: %s\n");
            return;
        }
        for (const ShortcutActionRow& row : kShortcutActionRows) {
            error.clear();
            const std::uint64_t id = commands->RegisterCommand(
                shortcutHooks_, std::string(row.command), std::string(row.description),
                [this, action = row.action](const commands::CommandInvocation& invocation) {
                    const std::optional<players::PlayerRef> player =
                        ResolveShortcutPlayer(invocation.playerSlot);
                    if (player.has_value() && ctx_.trainingPlayer.identity.has_value()) {
                        HandleShortcutAction(*ctx_.trainingPlayer.identity, action);
                    }
                },
                error);
            if (id == 0) {
                shortcutHooks_.ReleaseAll();
                fail(error, kHotkeyFailedText, "[VORELIX] Nades hotkey command unavailable: %s\n");
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        shortcutHooks_.ReleaseAll();
        error.clear();
        fail(error, kHotkeyFailedText, "[VORELIX] Nades hotkey command unavailable: %s\n");
    }
}

}  // namespace vorelix::nades
