// DevSceneEditorModule: the desktop app's hotkeys. The app sends the key assignment, which the
// editor keeps only to show key names, and names each press by an action. A press becomes the
// words of the matching chat command and runs through ParseEditorAction, so every check, undo
// snapshot and message of the command applies unchanged.

#include <optional>
#include <string>
#include <utility>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_hotkeys.h"
#include "players/player_service.h"

namespace vorelix::dev {
namespace {

// The id of the draft's last Spray group when it has a hide point and no peek point yet.
std::string_view HotkeyOpenSprayGroupId(const DraftState& draft) noexcept {
    if (draft.sprayBots.empty()) {
        return {};
    }
    const DraftSprayBot& last = draft.sprayBots.back();
    return !last.hidePosition.empty() && last.peekPosition.empty() ? std::string_view(last.id)
                                                                   : std::string_view();
}

}  // namespace

bool DevSceneEditorModule::ApplyHotkeyBindings(std::string_view payload, std::string& error) {
    try {
        if (!OnGameThread()) {
            error.assign(kHotkeySnapshotInvalidText);
            return false;
        }
        HotkeyBindings parsed;
        if (!ParseHotkeyBindings(payload, parsed, error)) {
            return false;
        }
        // An unbound name and an empty text are the same key: only another text re-renders.
        bool changed = false;
        for (const std::string_view name : kHotkeyBindingNames) {
            const auto held = hotkeyBindings_.find(std::string(name));
            const std::string_view before =
                held != hotkeyBindings_.end() ? std::string_view(held->second) : "";
            changed = changed || before != parsed[std::string(name)];
        }
        if (changed) {
            hotkeyBindings_ = std::move(parsed);
            RenderMenu();
        }
        return true;
    } catch (...) {
        error.assign(kHotkeyApplyFailedText);
        return false;
    }
}

std::string DevSceneEditorModule::FormatKeyName(std::string_view binding, bool crouch) const {
    return FormatHotkeyKeyName(hotkeyBindings_, binding, crouch);
}

std::string DevSceneEditorModule::HotkeyLabel(const EditorAction& action) const {
    HotkeyLabelInput input;
    input.sceneType = work_.draft.sceneType;
    input.sprayStatic = IsSprayStaticMode();
    input.lastGroupOpen = !HotkeyOpenSprayGroupId(work_.draft).empty();
    input.geometryCapture = geometry_.geometryCapture;
    input.pendingReplay = recording_.pendingReplay.has_value();
    const std::optional<HotkeyLabelBinding> binding = FindHotkeyLabelBinding(action, input);
    return binding.has_value() ? FormatKeyName(binding->binding, binding->crouch) : std::string();
}

std::optional<players::PlayerRef> DevSceneEditorModule::HotkeyPlayer() noexcept {
    players::PlayerService& players = *services_.players;
    std::string error;
    players::PlayerIdentity identity;
    if (trySession_.has_value()) {
        identity = trySession_->player;
    } else if (owner_.has_value()) {
        identity = players.CurrentIdentity(*owner_);
    } else {
        const std::optional<players::PlayerRef> first = players.FindFirstHuman(error);
        if (!first.has_value()) {
            return std::nullopt;
        }
        identity = players.CurrentIdentity(*first);
    }
    std::optional<players::PlayerRef> player = players.ResolvePlayerObject(identity, error);
    if (!player.has_value() || players.IsBot(*player)) {
        return std::nullopt;
    }
    return player;
}

bool DevSceneEditorModule::HandleHotkeyAction(std::string_view action) noexcept {
    if (!enabled_ || !(active_ || trySession_.has_value()) || services_.players == nullptr) {
        return false;
    }
    // Every name of the action table is an "editor" action: any other name is no table row.
    const std::optional<HotkeyAction> hotkey = FindHotkeyAction(action);
    if (!hotkey.has_value() || !HotkeyActionApplies(*hotkey, work_.draft.sceneType)) {
        return false;
    }
    const std::optional<players::PlayerRef> player = HotkeyPlayer();
    if (!player.has_value()) {
        return false;
    }
    const std::int32_t slot = player->slot;
    try {
        std::string error;
        if (*hotkey == HotkeyAction::kMenuToggle) {
            if (!OpenMenu(*player, error) && !error.empty()) {
                SendPlayerMessage(slot, "[Editor] [red]" + error + "[/]");
            }
            return true;
        }
        // A try plays the saved scene: the draft's keys stay with the editor.
        if (trySession_.has_value()) {
            return false;
        }
        // The open menu takes the mouse: a key press would act behind it.
        if (hud_.hudOpen) {
            return true;
        }
        const std::string openGroup(HotkeyOpenSprayGroupId(work_.draft));
        const std::string freeGroup =
            work_.draft.sceneType == EditorSceneType::kSpray ? NextFreeBotId(work_.draft) : "";
        HotkeyWordsInput input;
        input.selectedPathId = work_.selectedPathId;
        input.sprayStatic = IsSprayStaticMode();
        input.openGroupId = openGroup;
        input.freeGroupId = freeGroup;
        input.recording = recording_.recording.has_value();
        input.pendingReplay = recording_.pendingReplay.has_value();
        if (*hotkey == HotkeyAction::kPrefireTarget &&
            !services_.players->GetCrouchState(*player, input.crouching, error)) {
            SendPlayerMessage(slot, "[Editor] [red]" + error + "[/]");
            return true;
        }
        const HotkeyWords words = BuildHotkeyWords(*hotkey, input);
        if (words.error != nullptr) {
            SendPlayerMessage(slot, "[Editor] [red]" + Localize(*words.error) + "[/]");
            return true;
        }
        EditorCommandTokens tokens;
        for (const std::string& word : words.words) {
            tokens.tokens[tokens.count++] = word;
        }
        if (!ParseEditorAction(tokens, *player, error) && !error.empty()) {
            SendPlayerMessage(slot, "[Editor] [red]" + error + "[/]");
        }
    } catch (...) {
        SendText(slot, kUnexpectedText);
    }
    return true;
}

}  // namespace vorelix::dev
