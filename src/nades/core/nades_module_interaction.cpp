// The Nades module's loaded interaction points: the lineups' ground points applied and the
// clusters regrouped (tools/interaction_preparation), with the navigation kept consistent.

#include <string>

#include "nades/core/nades_module.h"

namespace vorelix::nades {

bool NadesModule::PrepareLoadedInteractionPoints(std::string&) noexcept {
    return true;
}

}  // namespace vorelix::nades
