#pragma once
// StatusBlockOperationMarker: marks a hooked engine operation in the crash-visible status block
// (g_crash_context) while a service's hook body runs, and restores what was there on the way
// out. Any thread; allocates nothing.

#include <string_view>

#include "engine/manifest/resource_manifest_service.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {

class StatusBlockOperationMarker final : public engine::ResourceManifestService::OperationMarker {
  public:
    void Run(std::string_view operation, void (*body)(void*), void* argument) noexcept override {
        const auto restore = g_crash_context.EnterOperation(operation);
        body(argument);
    }
};

}  // namespace vorelix::plugin
