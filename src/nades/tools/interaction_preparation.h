#pragma once
// The interaction points of loaded lineups turned into poses: a lineup whose interaction carries a
// ground point gets its pose rewritten from that point (the item's origin stands 64 units above
// the ground point), a lineup whose point is still missing asks a validator for one, and the
// lineups whose pose changed are regrouped into the cluster they now stand in. Lineups whose
// point stays missing become clusters of their own, marked pending. Items are never dropped: the
// output holds exactly the input's items, each once.
//
// Pure over the data given; any thread. Only std::bad_alloc (or what the validator throws)
// leaves these functions.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/nades_lineup_data.h"

namespace vorelix::nades {

// The reason code an interaction holds while its ground point is pending; never held twice.
inline constexpr std::string_view kInteractionPendingMarker = "runtime-ground-validation-pending";
// How far a re-derived pose may stray from the item's own and still count as unchanged: a ground
// point derived from an origin (z - 64) and applied back (+ 64) need not round-trip bit for bit.
inline constexpr double kInteractionPoseTolerance = 1e-3;

// The outcome of one preparation run.
struct InteractionPreparationResult {
    std::uint64_t readyCount = 0;
    std::uint64_t pendingCount = 0;
    // One per pending item: its id, ": ", its pending reason.
    std::vector<std::string> pendingMessages;
};

// Puts a ground point into the selection and answers true, or answers false with a sentence when
// no point can be found now.
using GroundPointValidator = std::function<bool(NadesDebugPointSelection&, std::string&)>;

// Rewrites the item's pos, origin and angle from its interaction point and marks it ready. True
// for an item without an interaction (unchanged); false with a sentence when the point is missing
// or not finite.
bool ApplyInteractionPointToItem(NadesItem& item, std::string& error);

// Sets the cluster's center and centerAngle from its item nearest the mean of the origins (the
// earlier item on a tie); a cluster without items is left as it is.
void RecenterNadesCluster(NadesCluster& cluster);

// Applies every interaction point of `clusters` (validating the missing ones through `validator`,
// which may be empty) and regroups the items whose pose changed; `clusters` is replaced by the new
// grouping only when the run completes.
InteractionPreparationResult ApplyLoadedInteractionPoints(std::vector<NadesCluster>& clusters,
                                                          const GroundPointValidator& validator);

}  // namespace vorelix::nades
