#pragma once
// PluginTraining: the module host and the training session's services, in their construction order.
//
// Training: the module host (the registry and the six modules the library links), the event
// publisher over the desktop link and the coordinator of the one session bound to both (the
// developer-diagnostics settings are the host's).

#include "bridge/plugin_bridge.h"
#include "plugin/usage/training_usage_glue.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "training/host/training_module_host.h"
#include "training/host/training_module_set.h"
#include "training/services/training_equipment_hud.h"
#include "training/session/plugin_bridge_event_sender.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::plugin {

struct PluginTraining {
    PluginTraining(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                   hooks::HookRegistry& hook_registry,
                   const training::TrainingModuleSetFactory& module_set,
                   bridge::PluginBridge& bridge)
        : modules(main_scheduler, tick_scheduler, hook_registry, module_set), eventSender{bridge} {}

    training::TrainingModuleHost modules;
    training::PluginBridgeEventSender eventSender;
    training::TrainingEventPublisher events;
    // Usage: the tracker and its glue, before the coordinator, which holds the tracker while it
    // runs.
    usage::TrainingUsageGlue usage;
    training::TrainingCoordinator coordinator;
    // The host's wiring (Load's training steps, the release, the map and disconnect steps): the
    // training player's equipment panel, prepared by the menu hub, after the coordinator it
    // reads.
    training::TrainingEquipmentHud equipmentHud;
};

}  // namespace vorelix::plugin
