#pragma once
// ReplayExchange: saves the last recording through the desktop application and loads a saved
// one back (".record save", ".replay"), one request of each kind outstanding, each given up
// after its timeout (15 s for a save, 35 s for a load); the answers arrive as
// "nades-replay-save-response" and "nades-replay-load-response". A loaded recording becomes the
// recorder's last one and is played for its owner; a demonstration's goes to the demonstration
// and leaves the last recording alone.
//
// A replay name is sent only when it passes IsAcceptedReplayName. The answers and the timeouts
// speak to a request's owner only while his connection is the one that asked. Game thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;
class ReplayRecorder;

struct NadesReplaySaveOptions {
    bool cleanTail = false;
    std::optional<std::string> name;
};

// The options of ".record save" from the words after "save": the clean words ("--clean",
// "--clean-tail", "--trim-tail", "clean", "clean-tail", "trim-tail", any letter case) set
// cleanTail, the first other word is the name, later ones are ignored.
NadesReplaySaveOptions ReadReplaySaveOptions(std::span<const std::string_view> words);

struct NadesPendingReplaySave {
    std::string requestId;
    players::PlayerIdentity owner;
    std::optional<std::string> name;
    bool cleanTail = false;
};

struct NadesPendingReplayLoad {
    std::string requestId;
    players::PlayerIdentity owner;
    std::string name;
    // Asked for by a demonstration: the answer's recording is the demonstration's.
    bool forDemonstration = false;
};

class ReplayExchange {
  public:
    static constexpr std::int64_t kSaveTimeoutNs = 15'000'000'000;
    static constexpr std::int64_t kLoadTimeoutNs = 35'000'000'000;

    ReplayExchange(NadesModuleContext& ctx, NadesFeatureHost& host,
                   ReplayRecorder& recorder) noexcept;

    void SaveReplayRecording(const players::PlayerRef& player,
                             const NadesReplaySaveOptions& options);
    void LoadReplayRecording(const players::PlayerRef& player, std::string_view name,
                             bool cloud_asset, bool for_demonstration = false);
    // ".replay" with the words after the command word; the line always counts as handled.
    bool HandleReplayMemoryCommand(const players::PlayerRef& player,
                                   std::span<const std::string_view> words);
    void HandleReplaySaveResponse(std::string_view payload);
    void HandleReplayLoadResponse(std::string_view payload);
    void ReplaySaveTimeoutTask(std::string_view request_id);
    void ReplayLoadTimeoutTask(std::string_view request_id);
    // Drops both pending requests and cancels their timeouts (the replay stop, the reset).
    void ClearPendingRequests() noexcept;
    // Drops the pending load and cancels its timeout (a demonstration's stop).
    void ClearPendingLoad() noexcept;
    // Drops the pending requests `player` owns: nobody can be answered for them any more.
    void DropRequestsOf(const players::PlayerRef& player) noexcept;

    const std::optional<NadesPendingReplaySave>& PendingSave() const noexcept { return save_; }
    const std::optional<NadesPendingReplayLoad>& PendingLoad() const noexcept { return load_; }

  private:
    void SendSave(const players::PlayerRef& player, const NadesReplaySaveOptions& options);
    void SendLoad(const players::PlayerRef& player, std::string_view name, bool cloud_asset,
                  bool for_demonstration);
    // A load's failure text to its owner: {0} the name, {1} the reason.
    void SayLoadFailed(const players::PlayerIdentity& owner, std::string_view name,
                       std::string_view reason) noexcept;
    // The owner's slot while his connection is still the one that asked; none otherwise.
    std::optional<std::int32_t> OwnerSlot(const players::PlayerIdentity& owner) const noexcept;
    // The localised text of `key` in the session's locale.
    std::string Localized(std::string_view key, std::string_view fallback) const noexcept;
    void CancelSaveTimeout() noexcept;
    void CancelLoadTimeout() noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ReplayRecorder& recorder_;
    std::optional<NadesPendingReplaySave> save_;
    std::optional<NadesPendingReplayLoad> load_;
    // The wall-clock tasks of the two timeouts; 0 when none is scheduled.
    std::uint64_t saveTimeoutTask_ = 0;
    std::uint64_t loadTimeoutTask_ = 0;
};

}  // namespace vorelix::nades
