/*
 * Passes one frame at a time to a worker thread through a single pointer slot, with one mutex for
 * the hand-off and one condition variable signalling in both directions.
 */
#include "sim/host/frame_thread.h"

#include <utility>

namespace vorelix::sim::host {

FrameThread::FrameThread() : thread_([this] { Serve(); }) {}

FrameThread::~FrameThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameThread::Run(const std::function<void()>& frame) {
    std::unique_lock lock(mutex_);
    pending_ = &frame;
    finished_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return finished_; });
    // The exchange clears the stored exception before the rethrow, so the next Run does not report
    // it again.
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void FrameThread::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_ != nullptr; });
        // The slot is tested rather than the stop flag, so a frame already handed over still runs
        // before the thread ends.
        if (pending_ == nullptr) {
            return;
        }
        const std::function<void()>* frame = std::exchange(pending_, nullptr);
        // The handing thread sleeps until `finished_`, so the frame needs no lock of its own.
        lock.unlock();
        try {
            (*frame)();
        } catch (...) {
            failure_ = std::current_exception();
        }
        lock.lock();
        finished_ = true;
        changed_.notify_all();
    }
}

}  // namespace vorelix::sim::host
