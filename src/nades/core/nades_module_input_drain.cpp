// The Nades input drain: every 2 ticks the training player's latched E, R and Ctrl edges are
// consumed and acted on (teleport or lineup menu, projectile follow, demonstration).

#include "nades/core/nades_module.h"

namespace vorelix::nades {

void NadesModule::ScheduleInputDrain() {}

void NadesModule::RunInputDrainPass(std::uint64_t) noexcept {}

}  // namespace vorelix::nades
