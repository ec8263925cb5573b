#include "nades/core/nades_module.h"

namespace vorelix::nades {

// A shell holds nothing to reset.
void NadesModule::ResetRuntimeState() noexcept {}

}  // namespace vorelix::nades
