#pragma once
// LogoBillboardPreview: the one billboard an author places, nudges and prints with the ".logo"
// chat lines, kept apart from the configured billboards. A placement removes the old preview
// first, so `tokens` holds at most one live token. Game thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "entities/entity_token.h"

namespace vorelix::plugin::branding {

struct LogoBillboardPreview {
    std::vector<entities::EntityToken> tokens;
    std::uint32_t handle = 0;  // the preview entity's handle
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};  // pitch, yaw, roll
    bool active = false;            // placed, and not cleared or found stale since
};

}  // namespace vorelix::plugin::branding
