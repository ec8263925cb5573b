/*
 * Keeps no state: binding reports false and unbinding does nothing.
 */
#include "plugin/engine_allocator.h"

namespace vorelix::plugin {

bool BindEngineAllocator() noexcept {
    return false;
}

void UnbindEngineAllocator() noexcept {}

}  // namespace vorelix::plugin
