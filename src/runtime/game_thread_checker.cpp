#include "runtime/game_thread_checker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorelix::runtime {
namespace {

std::atomic<GameThreadViolationHandler> g_handler{nullptr};

}  // namespace

ScopedGameThreadViolationHandler::ScopedGameThreadViolationHandler(
    GameThreadViolationHandler handler) noexcept
    : previous_(g_handler.exchange(handler, std::memory_order_acq_rel)) {}

ScopedGameThreadViolationHandler::~ScopedGameThreadViolationHandler() {
    g_handler.store(previous_, std::memory_order_release);
}

#ifndef NDEBUG

void GameThreadChecker::Bind() noexcept {
    bound_.store(os::CurrentThreadId(), std::memory_order_relaxed);
}

void GameThreadChecker::Check(const char* where) const noexcept {
    const os::ThreadId caller = os::CurrentThreadId();
    os::ThreadId bound = 0;
    if (bound_.compare_exchange_strong(bound, caller, std::memory_order_relaxed) ||
        bound == caller) {
        return;
    }
    if (const GameThreadViolationHandler handler = g_handler.load(std::memory_order_acquire)) {
        handler(where, bound, caller);
        return;
    }
    std::fprintf(stderr, "%s is game thread only: called on thread %u, bound to thread %u.\n",
                 where != nullptr ? where : "?", static_cast<unsigned>(caller),
                 static_cast<unsigned>(bound));
    // Read from the environment, which every copy of this library in the process shares (the
    // plug-in carries its own): tests that move frames to another thread on purpose go on.
    const char* mode = std::getenv(kGameThreadCheckVariable);
    if (mode != nullptr && std::strcmp(mode, "report") == 0) {
        return;
    }
    std::abort();
}

#endif

}  // namespace vorelix::runtime
