#pragma once
// ProFavorites: ".fav" and ".unfav" ask the desktop to mark or unmark the selected professional
// lineup as a favourite of the signed-in user; the desktop's answer is matched to the one
// request in flight (by its ids and the selection's map and session generations) and told in
// chat. A request younger than 20 s blocks the next command; an older one is replaced, and a late
// answer to it no longer matches. No timer runs.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_messages.h"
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
    // The desktop's "nades-pro-bookmark-response" payload; one that does not match the pending
    // request is ignored and the request stays.
    void HandleFavoriteResponse(std::string_view payload) noexcept;
    // Forgets the request in flight (its answer will be ignored).
    void DropPendingFavorite() noexcept { pendingFavorite_.reset(); }

    const std::optional<PendingFavoriteRequest>& PendingFavorite() const noexcept {
        return pendingFavorite_;
    }

  private:
    void Send(const players::PlayerRef& player, const NadesReplyText& text) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    // 32 hex digits made with the first request and kept for the module's lifetime, like the
    // counter, so that ids never repeat.
    std::string favoriteIdPrefix_;
    std::int64_t favoriteCounter_ = 0;
    std::optional<PendingFavoriteRequest> pendingFavorite_;
};

}  // namespace vorelix::nades
