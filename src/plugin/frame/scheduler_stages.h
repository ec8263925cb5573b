#pragma once
// The frame stages of the two schedulers, in the order the stage table runs them: the tick
// scheduler's pass, then the wall-clock scheduler's pass at the time the first one read.
//
// Game thread only; each may throw what a scheduler pass lets through (the pipeline's kill
// switch takes it).

#include "plugin/frame/frame_context.h"
#include "plugin/frame/game_frame_pipeline.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::plugin {

// Reads the steady clock into `frame.nowNs`, takes in the wall-clock tasks queued so far (one
// queued by a tick callback waits for the next frame), then runs the next tick's pass. Reports
// "tick", "queuedBefore" and "callbacks".
void RunTickSchedulerStage(runtime::MainScheduler& main, runtime::TickScheduler& ticks,
                           FrameContext& frame, StageReportFields& fields);
// Runs the wall-clock pass at `frame.nowNs`. Reports "queuedBefore" and "callbacks".
void RunMainSchedulerStage(runtime::MainScheduler& main, const FrameContext& frame,
                           StageReportFields& fields);

}  // namespace vorelix::plugin
