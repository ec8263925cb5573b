#pragma once
// ProFavorites: ".fav" and ".unfav" ask the desktop to mark or unmark the selected professional
// lineup as a favourite of the signed-in user; the desktop's answer is matched to the one
// request in flight and told in chat.
//
// Its operations answer neutrally until the favourites are written: no request is sent and the
// desktop's answers change nothing.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct PendingFavoriteRequest {
    std::string positionId;
    // The lineup selection when the request was made.
    players::PlayerRef player;
    std::int64_t mapGeneration = 0;
    std::int64_t sessionGeneration = 0;
    std::string requestId;    // "pro-fav-<prefix>-<counter>"
    std::int64_t sentAt = 0;  // steady nanoseconds
};

class ProFavorites {
  public:
    ProFavorites(NadesModuleContext& context, NadesFeatureHost& host) noexcept;
    ProFavorites(const ProFavorites&) = delete;
    ProFavorites& operator=(const ProFavorites&) = delete;

    // ".fav" (true) or ".unfav" (false).
    void ToggleFavorite(const players::PlayerRef& player, bool favorite) noexcept;
    void HandleFavoriteResponse(std::string_view payload) noexcept;

    const std::optional<PendingFavoriteRequest>& PendingFavorite() const noexcept {
        return pendingFavorite_;
    }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] std::string favoriteIdPrefix_;  // made with the first request
    [[maybe_unused]] std::int64_t favoriteCounter_ = 0;
    std::optional<PendingFavoriteRequest> pendingFavorite_;
};

}  // namespace vorelix::nades
