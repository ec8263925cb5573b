#pragma once
// BotReplayPlaybackGroup: several playbacks at once, one BotReplayPlaybackService per replaying
// bot, all bound alike. Each start makes a service for its playback; a service whose playback
// ended stays, bound but idle, until the next start prunes it, StopAll or Reset.
//
// A service is never deleted while one of its calls, its tick task or a callback it made is on
// the stack (a stopped callback may start the next playback through the group): pruning skips
// busy services and a later start removes them; StopAll moves the list out before stopping,
// deletes what it moved after, and keeps any service a callback started meanwhile.
//
// Game thread only. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {

class BotReplayPlaybackGroup {
  public:
    BotReplayPlaybackGroup() = default;
    ~BotReplayPlaybackGroup();
    BotReplayPlaybackGroup(const BotReplayPlaybackGroup&) = delete;
    BotReplayPlaybackGroup& operator=(const BotReplayPlaybackGroup&) = delete;

    // Resets, then keeps the binding for every service it makes (names and callbacks copied;
    // left empty when the copy fails); its services leave the collision group alone.
    void Prepare(const BotReplayPlaybackBinding& binding) noexcept;
    // StopAll ("reset"), then every binding forgotten.
    void Reset() noexcept;
    // Prunes idle services, makes one for this playback and starts it there; a failed start
    // deletes it again.
    bool StartPlayback(BotReplayPlaybackStartRequest& request, std::string& error) noexcept;
    // Stops every playback (in creation order, each with `reason`) and deletes the services.
    void StopAll(std::string_view reason) noexcept;
    // Services with an active session.
    std::uint64_t CountActive() const noexcept;
    // The service whose active playback drives the bot of `movement_services`; null when none
    // does (or for null).
    BotReplayPlaybackService* FindActive(const void* movement_services) noexcept;
    // A new service bound as the group binds them; null with the reason in `error`.
    std::unique_ptr<BotReplayPlaybackService> CreateService(std::string& error) noexcept;

    std::size_t ServiceCount() const noexcept { return services_.size(); }

  private:
    // Resets and deletes every idle service that is not busy (and any null entry).
    void PruneIdle() noexcept;

    players::PlayerService* players_ = nullptr;
    engine::EngineService* engine_ = nullptr;
    runtime::ModuleResourceScope* scope_ = nullptr;
    std::string moduleName_;
    std::string defaultBotName_;
    BotReplayDiagnosticCallback diagnostic_;
    BotReplayStopCallback stopped_;
    BotReplayStopCallback completed_;
    const TrainingDeveloperDiagnostics* diagnostics_ = nullptr;
    std::vector<std::unique_ptr<BotReplayPlaybackService>> services_;
};

}  // namespace vorelix::training
