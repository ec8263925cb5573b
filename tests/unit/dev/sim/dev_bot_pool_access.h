#pragma once
// DevBotPoolModuleAccess: what the bot pool's tests reach that no entry point leads to alone: a
// hidden-bot entry as ".devbot sub" leaves it, a progress percent outside the pass's own values,
// and a next action time without the action (and the pass after it) that always sets one.

#include <cstdint>
#include <string_view>

#include "dev/dev_bot_pool_module.h"

namespace vorelix::dev {

struct DevBotPoolModuleAccess {
    static void AddHiddenBot(DevBotPoolModule& m, const HiddenBotEntry& entry) {
        m.hidden_.push_back(entry);
    }
    static void PublishProgress(DevBotPoolModule& m, std::int64_t percent,
                                std::string_view message) {
        m.PublishProgress(percent, message);
    }
    static void SetNextActionTime(DevBotPoolModule& m, std::int64_t ns) {
        m.nextActionTimeNs_ = ns;
    }
};

}  // namespace vorelix::dev
