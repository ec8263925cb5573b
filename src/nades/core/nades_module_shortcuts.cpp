// The Nades module's shortcut actions and the two ways of finding whom they are for: the eight
// console commands (registered together into the replay-shortcut group by a start, all or none,
// kept across Stop, removed by the runtime reset) each act only for the bound human training
// player invoking them in a running session; the desktop's hotkeys act for the bound training
// player as the module resolves him.

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <string>

#include "commands/command_service.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/replay_texts.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

// Turns shortcut commands and hotkey action names into calls on the recorder, the playback, the
// manual bots, the practice tools and the markers. RegisterReplayShortcutCommands installs
// callbacks that keep no player: each one resolves its invoker afresh through
// ResolveShortcutPlayer, then works on the identity held in the module's training player state.
// Two callbacks drive recording and playback directly, while the table's six pass an action name
// to HandleShortcutAction. Registration needs the module's prepared flag set first, and
// shortcutHooks_ owns all the registrations as one group.
constexpr std::string_view kReplayShortcutFailedText =
    "Nades replay shortcut command registration failed.";
// Also the fallback when memory runs out during registration, whichever command was being added at
// that moment.
constexpr std::string_view kHotkeyFailedText = "Nades hotkey command registration failed.";

// The views must point at static storage: the registered callback keeps a copy of the action view,
// not of its characters.
struct ShortcutActionRow {
    std::string_view command;
    std::string_view description;
    std::string_view action;
};

// Each action must also have a row in HandleShortcutAction. A name missing there would still
// register as a command but do nothing, because the callback drops the false result.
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

// Every refusal gives nullopt without a message, so a command from anyone else ends silently.
std::optional<players::PlayerRef> NadesModule::ResolveShortcutPlayer(std::int32_t slot) {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    // The tests run left to right: the slot range is settled before any lookup, and the null test
    // must precede the call through the pointer.
    if (!ctx_.status.active || slot < 0 || slot >= static_cast<std::int32_t>(kPlayerSlots) ||
        players == nullptr || !players->IsOnGameThread()) {
        return std::nullopt;
    }
    // The slot's current session, connected, valid and human; only the bound player himself.
    std::string ignored;
    const std::optional<players::PlayerRef> found = players->LookupPlayerBySlot(slot, ignored);
    if (!found.has_value()) {
        return std::nullopt;
    }
    void* pawn = nullptr;
    bool valid = false;
    // A failed check and a completed check that reports an invalid player are separate outcomes,
    // and both refuse. The pawn is filled by the call but not needed here.
    if (!players->CheckPlayerValidity(players::IdentityOf(*found), pawn, valid, ignored) ||
        !valid || players->IsBot(*found)) {
        return std::nullopt;
    }
    const std::optional<players::PlayerIdentity>& bound = ctx_.trainingPlayer.identity;
    // Slot and session must both match. If slot 3 was bound with session 7 and its occupant now
    // has session 8, the command is refused although the slot is the same.
    if (!ctx_.trainingPlayer.bound || !bound.has_value() ||
        !(*found == players::PlayerRef{bound->slot, bound->sessionId})) {
        return std::nullopt;
    }
    return found;
}

// Takes no slot from the caller: it resolves the training player, cross-checks that result against
// the stored binding, and returns the stored identity rather than the resolved reference.
std::optional<players::PlayerIdentity> NadesModule::FindBoundTrainingPlayer() noexcept {
    CheckGameThread();
    try {
        std::string ignored;
        const std::optional<players::PlayerRef> resolved = ResolveTrainingPlayer(ignored);
        const std::optional<players::PlayerIdentity>& bound = ctx_.trainingPlayer.identity;
        // Zero session ids are refused explicitly, since two zeros would otherwise pass the
        // equality test below.
        if (!resolved.has_value() || !ctx_.trainingPlayer.bound || !bound.has_value() ||
            !players::IsPlayerSlot(bound->slot) || !players::IsPlayerSlot(resolved->slot) ||
            bound->sessionId == 0 || resolved->sessionId == 0 || bound->slot != resolved->slot ||
            bound->sessionId != resolved->sessionId) {
            return std::nullopt;
        }
        return bound;
    } catch (const std::exception&) {
        // Out of memory while the player was resolved: no hotkey runs for anybody.
        return std::nullopt;
    }
}

// A group that already holds hooks makes this a no-op, so repeated starts don't register the
// commands twice. Failures after the first command release the whole group, which leaves a later
// start free to try again.
void NadesModule::RegisterReplayShortcutCommands() {
    CheckGameThread();
    commands::CommandService* commands = ctx_.bindings.commands;
    if (commands == nullptr || !ctx_.status.prepared || shortcutHooks_.LiveCount() != 0) {
        return;
    }
    NadesModuleStatus& status = ctx_.status;
    // Stores the service's own error, or the fallback when it gave none, then logs the stored
    // text. The line must contain exactly one %s.
    const auto fail = [&](const std::string& error, std::string_view fallback, const char* line) {
        runtime::AssignErrorView(status.lastError,
                                 error.empty() ? fallback : std::string_view(error));
        runtime::Log::Printf(line, status.lastError.c_str());
    };
    std::string error;
    try {
        // An id of zero means the registration failed. The callback captures this, so the hook
        // must not outlive the module.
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
        // Nothing to release here: the group was empty on entry and its first registration has
        // just failed.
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
                // A running replay is stopped first, so the same command works as a toggle.
                // Otherwise the last recording needs at least two frames; with one frame the
                // player gets the no-recording message.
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
            // Cleared on each pass so that a failure can't report text left by an earlier
            // registration.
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
            // One failed row takes back everything. If the third row fails, the two recording
            // commands and the two rows before it, four in all, are released.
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

// True means the action name was recognised, not that the action succeeded. The binding isn't
// checked here, so callers must pass an identity they have already resolved.
bool NadesModule::HandleShortcutAction(const players::PlayerIdentity& player,
                                       std::string_view action) noexcept {
    CheckGameThread();
    enum class Shortcut { kTBot, kCtBot, kKick, kClearEffects, kRethrow, kToggleMarkers };
    struct ShortcutRow {
        std::string_view action;
        Shortcut shortcut;
    };
    static constexpr std::array<ShortcutRow, 6> kRows = {{
        {"nades.addTBot", Shortcut::kTBot},
        {"nades.addCtBot", Shortcut::kCtBot},
        {"nades.kickBot", Shortcut::kKick},
        {"nades.clearEffects", Shortcut::kClearEffects},
        {"nades.rethrow", Shortcut::kRethrow},
        {"nades.toggleMarkers", Shortcut::kToggleMarkers},
    }};
    // Case doesn't matter: "NADES.KICKBOT" finds the same row as "nades.kickBot".
    const auto row = std::find_if(kRows.begin(), kRows.end(), [action](const ShortcutRow& r) {
        return runtime::EqualsIgnoreCase(r.action, action);
    });
    if (row == kRows.end()) {
        return false;
    }
    const players::PlayerRef ref{player.slot, player.sessionId};
    switch (row->shortcut) {
        case Shortcut::kTBot:
            // The number is the team: 2 for Terrorists, 3 in the next case for Counter-Terrorists.
            manualBots_.AddManualNadesBot(ref, 2);
            break;
        case Shortcut::kCtBot:
            manualBots_.AddManualNadesBot(ref, 3);
            break;
        case Shortcut::kKick:
            manualBots_.KickAimedNadesBot(ref);
            break;
        case Shortcut::kClearEffects:
            practiceTools_.HandleClearEffectsCommand(ref);
            break;
        case Shortcut::kRethrow:
            practiceTools_.RethrowLastGrenade(ref);
            break;
        case Shortcut::kToggleMarkers:
            // This function is noexcept, so an allocation failure escaping from here would
            // terminate the process. An empty locale falls back to "en".
            try {
                ToggleMarkersFromChat(ref, ctx_.status.locale.empty()
                                               ? std::string_view("en")
                                               : std::string_view(ctx_.status.locale));
            } catch (const std::bad_alloc&) {
                // The toggle's reply could not be built; the markers are as the toggle left them.
            }
            break;
    }
    return true;
}

}  // namespace vorelix::nades
