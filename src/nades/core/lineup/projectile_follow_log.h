#pragma once
// The follow camera's console line, written by the follow and by the flight tracker that hands
// it the thrown projectile: "[VORELIX] Nades projectile follow EVENT: DETAIL".

#include <string_view>

#include "runtime/log.h"

namespace vorelix::nades {

inline void LogProjectileFollow(std::string_view event, std::string_view detail) noexcept {
    runtime::Log::Printf("[VORELIX] Nades projectile follow %.*s: %.*s\n",
                         static_cast<int>(event.size()), event.data(),
                         static_cast<int>(detail.size()), detail.data());
}

}  // namespace vorelix::nades
