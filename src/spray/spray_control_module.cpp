#include "spray/spray_control_module.h"

namespace vorelix::spray {

// A shell holds nothing to reset.
void SprayControlModule::Shutdown() noexcept {}

}  // namespace vorelix::spray
