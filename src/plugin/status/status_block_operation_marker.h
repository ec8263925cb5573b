#pragma once
// StatusBlockOperationMarker: marks a hooked engine operation in the crash-visible status block
// (g_crash_context) while a service's hook body runs: the operation's hash and the calling
// thread, the earlier pair back on every way out. Any thread (the block's writes are
// sequence-counted); allocates nothing.

#include <string_view>

#include "engine/hooks/operation_marker.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {

class StatusBlockOperationMarker final : public engine::OperationMarker {
  public:
    bool Run(std::string_view operation, bool (*body)(void*), void* argument) noexcept override {
        const auto restore = g_crash_context.EnterOperation(operation);
        return body(argument);
    }
};

}  // namespace vorelix::plugin
