#pragma once
// GameThreadChecker: a debug build's proof that a "game thread only" object is used from one
// thread. Each object holds its own checker; it binds to the first thread that checks (or the
// thread its owner binds it to, at Load) and reports every check from another thread. A report
// prints the place and both thread ids and aborts, unless a test installed its own handler (in
// this copy of the library) or the environment sets VORELIX_GAME_THREAD_CHECK=report (in every
// copy, the plug-in's too): then it prints and goes on.
//
// Free in release builds (NDEBUG): the class is empty, every call does nothing; hold it as
// `[[no_unique_address]]` so it takes no room either. Copies and moves keep the binding.
//
// Any thread may check, bind or unbind; the binding is one atomic word.

#include <type_traits>

#include "os/thread.h"

#ifndef NDEBUG
#include <atomic>
#endif

namespace vorelix::runtime {

// What a violation report receives: the place that checked, the bound thread, the caller.
using GameThreadViolationHandler = void (*)(const char* where, os::ThreadId bound,
                                            os::ThreadId caller) noexcept;

// Installs `handler` (null: print and abort, the default) for every checker of the process,
// and puts the previous one back on destruction. For tests that catch violations on purpose.
class ScopedGameThreadViolationHandler {
  public:
    explicit ScopedGameThreadViolationHandler(GameThreadViolationHandler handler) noexcept;
    ~ScopedGameThreadViolationHandler();
    ScopedGameThreadViolationHandler(const ScopedGameThreadViolationHandler&) = delete;
    ScopedGameThreadViolationHandler& operator=(const ScopedGameThreadViolationHandler&) = delete;

  private:
    GameThreadViolationHandler previous_;
};

inline constexpr const char* kGameThreadCheckVariable = "VORELIX_GAME_THREAD_CHECK";

// Whether checks are compiled in (false with NDEBUG).
#ifdef NDEBUG
inline constexpr bool kGameThreadChecks = false;
#else
inline constexpr bool kGameThreadChecks = true;
#endif

#ifdef NDEBUG

class GameThreadChecker {
  public:
    void Bind() noexcept {}
    void Unbind() noexcept {}
    void Check(const char*) const noexcept {}
};
static_assert(std::is_empty_v<GameThreadChecker>);

#else

class GameThreadChecker {
  public:
    GameThreadChecker() noexcept = default;
    GameThreadChecker(const GameThreadChecker& other) noexcept : bound_(other.Bound()) {}
    GameThreadChecker& operator=(const GameThreadChecker& other) noexcept {
        bound_.store(other.Bound(), std::memory_order_relaxed);
        return *this;
    }

    // Binds to the calling thread, whatever it was bound to.
    void Bind() noexcept;
    // The next check binds again.
    void Unbind() noexcept { bound_.store(0, std::memory_order_relaxed); }
    // Binds when unbound; reports a caller that is not the bound thread. `where` names the
    // class (a string literal).
    void Check(const char* where) const noexcept;

    // The bound thread; 0 when unbound.
    os::ThreadId Bound() const noexcept { return bound_.load(std::memory_order_relaxed); }

  private:
    // Thread ids are never 0, so 0 is "unbound". Mutable: checking binds a const object too.
    mutable std::atomic<os::ThreadId> bound_{0};
};

#endif

}  // namespace vorelix::runtime
