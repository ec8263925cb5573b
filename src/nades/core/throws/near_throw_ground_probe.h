#pragma once
// NearThrowGroundProbe: finds the ground under the pose nearest a throw for the training player,
// tracing the player box and foot lines against the world while ignoring the player's own
// entities, and fills the interaction point of a point selection from it.
//
// Its operations answer neutrally until the traces are bound: no point is found. Game thread
// only.

#include <string>

#include "nades/analysis/interaction_point.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;

class NearThrowGroundProbe {
  public:
    NearThrowGroundProbe(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept;

    // Fills selection.point from the ground under selection.nearPose for `player`; true when a
    // point exists afterwards.
    bool ProbeNearThrowGround(NadesDebugPointSelection& selection, const players::PlayerRef& player,
                              std::string& error);

  private:
    NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
};

}  // namespace vorelix::nades
