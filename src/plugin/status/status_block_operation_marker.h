#pragma once
// The KV3 hook's served loads marked in the crash-visible status block: the operation's hash
// and the loading thread while the load runs, the earlier pair back on every way out. Any
// thread (the block's writes are sequence-counted).

#include "engine/kv3/kv3_memory_hook.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {

class StatusBlockOperationMarker final : public engine::Kv3OperationMarker {
  public:
    bool RunMarked(bool (*run)(void* context), void* context) noexcept override {
        const auto restore = g_crash_context.EnterOperation(engine::kKv3LoadOperation);
        return run(context);
    }
};

}  // namespace vorelix::plugin
