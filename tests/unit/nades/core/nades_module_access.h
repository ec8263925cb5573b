#pragma once
// Loaded lineup data for the tests, before any code path applies a data response: the clusters
// put into the module's context and the status's data-loaded flag set, as an applied response
// leaves them.

#include <utility>
#include <vector>

#include "nades/core/nades_module.h"
#include "nades/tools/nades_lineup_data.h"

namespace vorelix::testing {

struct NadesModuleAccess {
    static void LoadClusters(nades::NadesModule& module,
                             std::vector<nades::NadesCluster> clusters) {
        module.ctx_.clusters = std::move(clusters);
        module.ctx_.status.dataLoaded = true;
    }
};

}  // namespace vorelix::testing
