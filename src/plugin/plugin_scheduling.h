#pragma once
// PluginScheduling: the cross-thread dispatcher, both schedulers, the map record and the task
// groups; each group is built after the scheduler it runs on.

#include "plugin/map/map_lifecycle_record.h"
#include "runtime/main_scheduler.h"
#include "runtime/main_thread_dispatcher.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::plugin {

struct PluginScheduling {
    runtime::MainThreadDispatcher dispatcher;
    runtime::MainScheduler mainScheduler;
    runtime::TickScheduler tickScheduler;
    MapLifecycleRecord mapLifecycle;
    runtime::ScheduledTaskGroup mapTaskGroup{mainScheduler};
    runtime::ScheduledTickTaskGroup mapTickTaskGroup{tickScheduler};
    runtime::ScheduledTaskGroup pluginTaskGroup{mainScheduler};
};

}  // namespace vorelix::plugin
