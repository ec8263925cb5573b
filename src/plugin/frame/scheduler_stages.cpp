#include "plugin/frame/scheduler_stages.h"

#include "os/clock.h"

namespace vorelix::plugin {

void RunTickSchedulerStage(runtime::MainScheduler& main, runtime::TickScheduler& ticks,
                           FrameContext& frame, StageReportFields& fields) {
    frame.nowNs = os::SteadyNowNs();
    // Taken before the tick pass, so a wall-clock task queued by a tick callback waits for the
    // next frame while one queued by a dispatcher task runs in this one.
    main.TakeQueued();
    const std::uint64_t tick = ticks.CurrentTick() + 1;
    const std::size_t queuedBefore = ticks.PendingCount();
    const std::size_t callbacks = ticks.Run(tick, runtime::TickScheduler::kMaxCallbacksPerFrame);
    fields.Add("tick", tick);
    fields.Add("queuedBefore", queuedBefore);
    fields.Add("callbacks", callbacks);
}

void RunMainSchedulerStage(runtime::MainScheduler& main, const FrameContext& frame,
                           StageReportFields& fields) {
    const std::size_t queuedBefore = main.PendingCount();
    const std::size_t callbacks =
        main.Run(frame.nowNs, runtime::MainScheduler::kMaxCallbacksPerFrame);
    fields.Add("queuedBefore", queuedBefore);
    fields.Add("callbacks", callbacks);
}

}  // namespace vorelix::plugin
