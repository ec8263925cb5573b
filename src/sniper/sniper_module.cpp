#include "sniper/sniper_module.h"

namespace vorelix::sniper {

// A shell holds nothing to reset.
void SniperModule::Shutdown() noexcept {}

}  // namespace vorelix::sniper
