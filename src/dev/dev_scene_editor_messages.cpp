// DevSceneEditorModule: what the editor tells a player. Every text is a key with its English
// fallback, looked up in the editor's locale; chat turns the colour tags into the game's bytes,
// the owner's HUD feedback line keeps the text with its tags stripped.

#include <new>
#include <string>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_text.h"
#include "i18n/localizer.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"

namespace vorelix::dev {

void DevSceneEditorModule::SendPlayerMessage(std::int32_t slot, std::string_view text) noexcept {
    if (services_.hud == nullptr || text.empty()) {
        return;
    }
    try {
        if (owner_.has_value() && owner_->slot == slot) {
            hud_.feedbackLine = StripColorTags(text);
        }
        const std::string chat = ui::FormatChatColorTags(text);
        std::string error;
        // A refused line (slot, thread, length) is counted by the HUD service and lost.
        static_cast<void>(services_.hud->Print(static_cast<std::uint32_t>(slot),
                                               ui::HudService::kChatChannel, chat, error));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: it is lost like a refused one.
    }
}

std::string DevSceneEditorModule::Localize(const EditorText& text) const {
    if (services_.localizer != nullptr && services_.localizer->HasKey(locale_, text.key)) {
        return services_.localizer->Translate(locale_, text.key);
    }
    return std::string(text.fallback);
}

std::string DevSceneEditorModule::LocalizeFormat(
    const EditorText& text, std::span<const std::string_view> arguments) const {
    if (services_.localizer != nullptr && services_.localizer->HasKey(locale_, text.key)) {
        return services_.localizer->Format(locale_, text.key, arguments);
    }
    return FormatEditorFallback(text.fallback, arguments);
}

std::string DevSceneEditorModule::LocalizeFormat(
    const EditorText& text, std::initializer_list<std::string_view> arguments) const {
    return LocalizeFormat(text,
                          std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

void DevSceneEditorModule::SendHelp(std::int32_t slot) noexcept {
    try {
        for (const EditorText& line : EditorHelpLines(work_.draft.sceneType)) {
            SendPlayerMessage(slot, Localize(line));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for a help line: the rest is lost with it.
    }
}

void DevSceneEditorModule::SendText(std::int32_t slot, const EditorText& text) noexcept {
    try {
        SendPlayerMessage(slot, Localize(text));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: it is lost like a refused one.
    }
}

bool DevSceneEditorModule::Fail(const EditorText& text, std::string& error) const {
    error = Localize(text);
    return false;
}

}  // namespace vorelix::dev
