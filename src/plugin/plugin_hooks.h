#pragma once
// PluginHooks: the hook registry and the plug-in's own group in it.

#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"

namespace vorelix::plugin {

struct PluginHooks {
    hooks::HookRegistry registry;
    hooks::HookGroup group{registry, "framework.core"};
};

}  // namespace vorelix::plugin
