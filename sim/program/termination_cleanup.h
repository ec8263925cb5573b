#pragma once
// TerminationCleanup: vorelix_sim's answer to SIGINT and SIGTERM. Killed by either with the
// default action, the program would leave its scratch folders behind (sim/host/
// scratch_folders.h), the install with the owner-only link configuration and its session token
// among them.
//
// Start blocks both signals in the calling thread and starts a watcher thread that takes them
// from a signalfd. It must run on the main thread before any other thread starts, so that every
// later thread inherits the blocked mask and the signals reach only the watcher. When one
// arrives, the watcher removes this process's scratch folders from the temporary directory (in
// an ordinary thread, so nothing has to be async-signal-safe) and then ends the process with
// that same signal under its default action: the parent sees it killed by the signal, a shell
// reports 128 + its number. A folder made after that removal, by a main thread still running,
// is left to the next run's removal of dead owners' folders.
//
// Destroying it stops the watcher and unblocks the two signals in the calling thread.

#include <memory>
#include <string>
#include <thread>

namespace vorelix::sim::program {

class TerminationCleanup {
  public:
    // Null, with a sentence in `error`, when the signals cannot be routed to the watcher;
    // success leaves `error` as it was.
    static std::unique_ptr<TerminationCleanup> Start(std::string& error);

  private:
    struct ConstructionKey {};

  public:
    TerminationCleanup(ConstructionKey, int signal_fd, int stop_fd);
    ~TerminationCleanup();
    TerminationCleanup(const TerminationCleanup&) = delete;
    TerminationCleanup& operator=(const TerminationCleanup&) = delete;

  private:
    void Watch();

    int signalFd_;
    int stopFd_;
    std::thread watcher_;
};

}  // namespace vorelix::sim::program
