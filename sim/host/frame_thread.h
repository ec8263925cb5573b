#pragma once
// FrameThread: one dedicated thread that runs the frames handed to it. `Run` hands a frame over
// and blocks until the frame thread has finished it, so frames stay serialised with everything
// the handing thread does before and after: the hand-off is the only synchronisation a frame
// needs. The plug-in then sees its frames on another thread than the one that loaded it, as on
// a server whose frames move off the load thread.
//
// The thread starts with the object and is stopped and joined by its destruction. `Run` is
// called by one thread at a time (the thread that steps the game loop); an exception thrown by
// a frame is carried back and rethrown there.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vorelix::sim::host {

class FrameThread {
  public:
    FrameThread();
    ~FrameThread();
    FrameThread(const FrameThread&) = delete;
    FrameThread& operator=(const FrameThread&) = delete;

    // Runs `frame` on the frame thread and returns once it has finished.
    void Run(const std::function<void()>& frame);
    std::thread::id Id() const noexcept { return thread_.get_id(); }

  private:
    void Serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* pending_ = nullptr;
    bool finished_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    // Last, so that it starts once the state above exists.
    std::thread thread_;
};

}  // namespace vorelix::sim::host
