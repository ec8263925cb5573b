/*
 * Adapts a NadesModule to the training::NadesHotkeyPort interface, so that code knowing only the
 * interface can drive recording, replay, chat and shortcuts. The port caches nothing, so each
 * answer reflects the module at the moment of the call. Most methods pass their arguments straight
 * through; the two that need the saved recording first test that one exists.
 */
#pragma once
// NadesModuleHotkeyPort: the module host's hotkey steps answered by the Nades module itself,
// one module call each. Game thread only; nothing throws.

#include <cstddef>
#include <optional>
#include <string_view>

#include "nades/core/nades_module.h"
#include "training/host/nades_hotkey_port.h"

namespace vorelix::module_set {

class NadesModuleHotkeyPort final : public training::NadesHotkeyPort {
  public:
    // `nades` outlives the port.
    explicit NadesModuleHotkeyPort(nades::NadesModule& nades) noexcept : nades_(nades) {}

    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept override {
        return nades_.FindBoundTrainingPlayer();
    }
    bool IsRecording() noexcept override { return nades_.IsRecording(); }
    void StartReplayRecording(const players::PlayerIdentity& player) noexcept override {
        nades_.StartReplayRecording(player);
    }
    void EndReplayRecording(const players::PlayerIdentity& player) noexcept override {
        nades_.EndReplayRecording(player);
    }
    bool IsReplayPlaying() noexcept override { return nades_.IsReplayPlaying(); }
    void StopReplay(std::string_view reason, bool announce) noexcept override {
        nades_.StopReplay(reason, announce);
    }
    // Zero stands both for no saved recording and for a saved one without frames, so the count
    // alone cannot tell them apart.
    std::size_t SavedRecordingFrameCount() noexcept override {
        return nades_.SavedRecording().has_value() ? nades_.SavedRecording()->frames.size() : 0;
    }
    // Plays the saved recording; nothing when none is stored.
    void StartReplayPlayback(const players::PlayerIdentity& player,
                             std::string_view reason) noexcept override {
        // The test must come before the dereference below, which needs a value to be present. The
        // caller gets no sign that nothing was started.
        if (nades_.SavedRecording().has_value()) {
            nades_.StartReplayPlayback(player, *nades_.SavedRecording(), reason);
        }
    }
    i18n::Localizer* Localizer() noexcept override { return nades_.LocalizerPointer(); }
    std::string_view Locale() noexcept override { return nades_.Locale(); }
    void SendChatMessage(int slot, std::string_view text) noexcept override {
        nades_.SendChatMessage(slot, text);
    }
    bool HandleShortcutAction(const players::PlayerIdentity& player,
                              std::string_view action) noexcept override {
        return nades_.HandleShortcutAction(player, action);
    }

  private:
    // Borrowed, not owned: destroying the port leaves the module running.
    nades::NadesModule& nades_;
};

}  // namespace vorelix::module_set
