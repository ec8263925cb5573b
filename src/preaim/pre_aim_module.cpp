#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// A shell holds nothing to reset.
void PreAimModule::ResetRuntime() noexcept {}

}  // namespace vorelix::preaim
