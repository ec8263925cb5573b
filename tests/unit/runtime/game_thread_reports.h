#pragma once
// For tests of the thread check: collects the reports of every checker while it lives (instead
// of the default print-and-abort), and runs a call on a thread of its own.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/thread.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::runtime::testing {

struct GameThreadReport {
    std::string where;
    os::ThreadId bound = 0;
    os::ThreadId caller = 0;
};

class GameThreadReports {
  public:
    GameThreadReports() { Reports().clear(); }
    GameThreadReports(const GameThreadReports&) = delete;
    GameThreadReports& operator=(const GameThreadReports&) = delete;

    // Read only while no other thread checks (after it joined).
    std::vector<GameThreadReport>& reports() { return Reports(); }

  private:
    static std::vector<GameThreadReport>& Reports() {
        static std::vector<GameThreadReport> reports;
        return reports;
    }
    static void Record(const char* where, os::ThreadId bound, os::ThreadId caller) noexcept {
        Reports().push_back({where, bound, caller});
    }
    ScopedGameThreadViolationHandler handler_{&Record};
};

// Runs `call` on a thread of its own and joins it; that thread's id.
inline os::ThreadId RunOnAnotherThread(const std::function<void()>& call) {
    os::ThreadId other = 0;
    std::thread([&] {
        other = os::CurrentThreadId();
        call();
    }).join();
    return other;
}

}  // namespace vorelix::runtime::testing
