#include "training/services/replay_movement_applier.h"

namespace vorelix::training {

std::string_view ReplayModeName(std::uint8_t mode) noexcept {
    switch (mode) {
        case kReplayModeAuthoritative:
            return "authoritative";
        case kReplayModeInputDrivenSmooth:
            return "input-driven-smooth";
        default:
            return "unknown";
    }
}

}  // namespace vorelix::training
