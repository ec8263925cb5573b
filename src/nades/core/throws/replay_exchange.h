#pragma once
// ReplayExchange: saves the last recording through the desktop application and loads a saved
// one back (".record save", ".replay"), one request of each kind outstanding, each given up
// after its timeout; the answers arrive as "nades-replay-save-response" and
// "nades-replay-load-response".
//
// Its operations answer neutrally until the exchange is built: nothing is sent, so no answer
// matches a request. The chat commands still count as handled. Game thread only.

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
};

class ReplayExchange {
  public:
    ReplayExchange(NadesModuleContext& ctx, NadesFeatureHost& host,
                   ReplayRecorder& recorder) noexcept;

    void SaveReplayRecording(const players::PlayerRef& player,
                             const NadesReplaySaveOptions& options);
    void LoadReplayRecording(const players::PlayerRef& player, std::string_view name,
                             bool cloud_asset);
    // ".replay" with the words after the command word; the line always counts as handled.
    bool HandleReplayMemoryCommand(const players::PlayerRef& player,
                                   std::span<const std::string_view> words);
    void HandleReplaySaveResponse(std::string_view payload);
    void HandleReplayLoadResponse(std::string_view payload);
    void ReplaySaveTimeoutTask(std::string_view request_id);
    void ReplayLoadTimeoutTask(std::string_view request_id);
    // Drops both pending requests and cancels their timeouts (the replay stop, the reset).
    void ClearPendingRequests() noexcept;
    // Drops the pending requests `player` owns: nobody can be answered for them any more.
    void DropRequestsOf(const players::PlayerRef& player) noexcept;

    const std::optional<NadesPendingReplaySave>& PendingSave() const noexcept { return save_; }
    const std::optional<NadesPendingReplayLoad>& PendingLoad() const noexcept { return load_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] ReplayRecorder& recorder_;
    std::optional<NadesPendingReplaySave> save_;
    std::optional<NadesPendingReplayLoad> load_;
};

}  // namespace vorelix::nades
