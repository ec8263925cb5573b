#pragma once
// Where the training player stands relative to the lineup spots: the point each cluster is
// measured from, the choice of the active cluster (touched cluster triggers first, else the
// nearest spot within 48 units) and whether a player still stands on the lineup he was teleported
// to. All distances are taken in 32-bit floats; heights compare the player's origin with the spot
// point 64 units below the lineup's origin.
//
// Pure; any thread; nothing throws.

#include <cstdint>
#include <span>
#include <vector>

#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_math.h"

namespace vorelix::nades {

// The cluster the player is at; the index is meaningful only when valid.
struct NadesClusterSelection {
    std::uint64_t index = 0;
    bool valid = false;

    // Same validity and, when both are valid, the same index.
    friend bool operator==(const NadesClusterSelection& a,
                           const NadesClusterSelection& b) noexcept {
        return a.valid == b.valid && (!a.valid || a.index == b.index);
    }
};

// The cluster's center (its first item's origin when the center is exactly 0, 0, 0 and it has
// items), with z taken 64 units lower before the conversion to floats.
NadesFloatVector3 ClusterProximityPoint(const NadesCluster& cluster) noexcept;

// The active cluster for a player at `position`:
// - with touched clusters: the touched one (in list order, indices beyond the list skipped) whose
//   finite point lies at most 72 units above or below and nearest horizontally, the earlier on a
//   tie, at any distance; when none qualifies, `touched` is emptied and the choice is none;
// - with nothing touched and nothing active: the nearest cluster within 48 units horizontally
//   (inclusive) and 72 vertically whose point is finite and within 1e7 units of the origin, the
//   first in list order on a tie;
// - with nothing touched and a cluster active: none (the player left every trigger).
NadesClusterSelection ChooseActiveCluster(std::span<const NadesCluster> clusters,
                                          std::vector<std::uint64_t>& touched, bool cluster_active,
                                          const NadesFloatVector3& position) noexcept;

// The player at `position` stands on the lineup teleported to at `lineup`: finite position, at
// most 80 units above or below and at most 128 units away horizontally.
bool IsOnLineupPosition(const NadesFloatVector3& lineup,
                        const NadesFloatVector3& position) noexcept;

}  // namespace vorelix::nades
