#pragma once
// The ports of a module set whose Nades module and scene editor have nothing to offer yet: no
// Nades training player (so no hotkey step runs) and no editor try session (so a preview ending
// only releases what is not there). Module sets use them until their modules answer for
// themselves. Game thread only; nothing throws.

#include "training/host/nades_hotkey_port.h"
#include "training/host/scene_preview_port.h"

namespace vorelix::training {

class IdleNadesHotkeyPort final : public NadesHotkeyPort {
  public:
    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept override {
        return std::nullopt;
    }
    bool IsRecording() noexcept override { return false; }
    void StartReplayRecording(const players::PlayerIdentity&) noexcept override {}
    void EndReplayRecording(const players::PlayerIdentity&) noexcept override {}
    bool IsReplayPlaying() noexcept override { return false; }
    void StopReplay(std::string_view, bool) noexcept override {}
    std::size_t SavedRecordingFrameCount() noexcept override { return 0; }
    void StartReplayPlayback(const players::PlayerIdentity&, std::string_view) noexcept override {}
    i18n::Localizer* Localizer() noexcept override { return nullptr; }
    std::string_view Locale() noexcept override { return {}; }
    void SendChatMessage(int, std::string_view) noexcept override {}
    bool HandleShortcutAction(const players::PlayerIdentity&, std::string_view) noexcept override {
        return false;
    }
};

class IdleScenePreviewPort final : public ScenePreviewPort {
  public:
    void ReleaseActivePreview() noexcept override {}
    bool HasTrySession() noexcept override { return false; }
    std::string_view TrySceneId() noexcept override { return {}; }
    bool IssuingTryStart() noexcept override { return false; }
    bool IssuingEditorStart() noexcept override { return false; }
    std::uint8_t DraftSceneKind() noexcept override { return 0; }
    std::string_view DraftMap() noexcept override { return {}; }
    bool SessionRunning() noexcept override { return false; }
    void CloseEditorHud() noexcept override {}
    void RunMenuScopeCleanup(std::string_view) noexcept override {}
    void DiscardTrySession() noexcept override {}
    void MarkMenuClosed() noexcept override {}
};

}  // namespace vorelix::training
