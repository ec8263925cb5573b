#pragma once
// NadesHotkeyPort: what the module host's hotkey routing asks of the Nades module, one call per
// step of the routing table (TrainingModuleHost::RunHotkeyAction). The module set answers it
// for its Nades module; tests answer it with a recording fake. Game thread only; nothing
// throws.

#include <cstddef>
#include <optional>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::training {

class NadesHotkeyPort {
  public:
    NadesHotkeyPort() = default;
    NadesHotkeyPort(const NadesHotkeyPort&) = delete;
    NadesHotkeyPort& operator=(const NadesHotkeyPort&) = delete;
    virtual ~NadesHotkeyPort() = default;

    // The module's bound training player; nothing when no binding is active.
    virtual std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept = 0;

    // The player's movement recording (".record start" / ".record end").
    virtual bool IsRecording() noexcept = 0;
    virtual void StartReplayRecording(const players::PlayerIdentity& player) noexcept = 0;
    virtual void EndReplayRecording(const players::PlayerIdentity& player) noexcept = 0;

    // Bot playback of the saved recording.
    virtual bool IsReplayPlaying() noexcept = 0;
    virtual void StopReplay(std::string_view reason, bool announce) noexcept = 0;
    // The saved recording's frame count; 0 when none is stored.
    virtual std::size_t SavedRecordingFrameCount() noexcept = 0;
    virtual void StartReplayPlayback(const players::PlayerIdentity& player,
                                     std::string_view reason) noexcept = 0;

    // The module's localizer (may be null) and locale (empty before a training), and its one
    // chat line to a slot.
    virtual i18n::Localizer* Localizer() noexcept = 0;
    virtual std::string_view Locale() noexcept = 0;
    virtual void SendChatMessage(int slot, std::string_view text) noexcept = 0;

    // The bot and effect shortcuts ("nades.addTBot" ...); true when handled.
    virtual bool HandleShortcutAction(const players::PlayerIdentity& player,
                                      std::string_view action) noexcept = 0;
};

}  // namespace vorelix::training
