#include "nades/core/lineup/pro_favorites.h"

namespace vorelix::nades {

ProFavorites::ProFavorites(NadesModuleContext& context, NadesFeatureHost& host) noexcept
    : ctx_(context), host_(host) {}

void ProFavorites::ToggleFavorite(const players::PlayerRef&, bool) noexcept {}

void ProFavorites::HandleFavoriteResponse(std::string_view) noexcept {}

}  // namespace vorelix::nades
