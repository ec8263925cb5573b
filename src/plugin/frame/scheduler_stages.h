#pragma once
// The frame stages of the two schedulers, in the order the stage table runs them: the tick
// scheduler's pass, then the wall-clock scheduler's pass at the time the first one read.
//
// Game thread only; each may throw what a scheduler pass lets through (the pipeline's kill
// switch takes it). Inline, as the stage table calls them every frame.

#include <cstddef>
#include <cstdint>

#include "os/clock.h"
#include "plugin/frame/frame_context.h"
#include "plugin/frame/game_frame_pipeline.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::plugin {

// Reads the steady clock into `frame.nowNs`, takes in the wall-clock tasks queued so far (one
// queued by a tick callback waits for the next frame), then runs the next tick's pass. Reports
// "tick", "queuedBefore" and "callbacks" when the frame wants its fields.
inline void RunTickSchedulerStage(runtime::MainScheduler& main, runtime::TickScheduler& ticks,
                                  FrameContext& frame, StageReportFields& fields) {
    frame.nowNs = os::SteadyNowNs();
    // Taken before the tick pass, so a wall-clock task queued by a tick callback waits for the
    // next frame while one queued by a dispatcher task runs in this one.
    main.TakeQueued();
    const std::uint64_t tick = ticks.CurrentTick() + 1;
    if (!fields.Wanted()) {
        ticks.Run(tick, runtime::TickScheduler::kMaxCallbacksPerFrame);
        return;
    }
    const std::size_t queuedBefore = ticks.PendingCount();
    const std::size_t callbacks = ticks.Run(tick, runtime::TickScheduler::kMaxCallbacksPerFrame);
    fields.Add("tick", tick);
    fields.Add("queuedBefore", queuedBefore);
    fields.Add("callbacks", callbacks);
}
// Runs the wall-clock pass at `frame.nowNs`. Reports "queuedBefore" and "callbacks" when the
// frame wants its fields.
inline void RunMainSchedulerStage(runtime::MainScheduler& main, const FrameContext& frame,
                                  StageReportFields& fields) {
    if (!fields.Wanted()) {
        main.Run(frame.nowNs, runtime::MainScheduler::kMaxCallbacksPerFrame);
        return;
    }
    const std::size_t queuedBefore = main.PendingCount();
    const std::size_t callbacks =
        main.Run(frame.nowNs, runtime::MainScheduler::kMaxCallbacksPerFrame);
    fields.Add("queuedBefore", queuedBefore);
    fields.Add("callbacks", callbacks);
}

}  // namespace vorelix::plugin
