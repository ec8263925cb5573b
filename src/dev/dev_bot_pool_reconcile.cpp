// DevBotPoolModule: the reconcile pass and the bot quota.

#include "dev/dev_bot_pool_module.h"

namespace vorelix::dev {

void DevBotPoolModule::RunEnsurePass(std::string_view) noexcept {}

bool DevBotPoolModule::SyncBotQuota(std::string_view, std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::dev
