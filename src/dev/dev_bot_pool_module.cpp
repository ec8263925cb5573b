#include "dev/dev_bot_pool_module.h"

namespace vorelix::dev {

// A shell holds nothing to reset.
void DevBotPoolModule::Shutdown() noexcept {}

}  // namespace vorelix::dev
