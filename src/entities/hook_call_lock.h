#pragma once
// HookCallLock: the lock a detour holds around its call through a hook's trampoline, and that
// installing and removing the hook hold alone.
//
// Calls share it, so threads that run the hooked function at once do not wait for each other,
// and a thread that already holds it for a call enters again at once: the game's function may
// run the hooked function again on the same thread (an output whose handling fires the next
// one), and a plain mutex held across the call would wait for itself there. Installing and
// removing (Exclusive) wait until no call holds the lock, and no call starts while they hold
// it.
//
// A thread inside a call that asks for Exclusive would wait for itself forever: that guard
// takes nothing and says so (Owns() false), and the caller goes on, as the only thread it could
// wait for is its own.
//
// Guards are scoped objects of the thread that made them, released in the reverse order of
// their making; neither allocates. The lock must outlive its guards. Nothing throws.

#include <shared_mutex>

namespace vorelix::entities {

class HookCallLock {
  public:
    HookCallLock() = default;
    HookCallLock(const HookCallLock&) = delete;
    HookCallLock& operator=(const HookCallLock&) = delete;

    // Held for one call through the trampoline; shared, and reentrant on its thread.
    class Call {
      public:
        explicit Call(HookCallLock& lock) noexcept;
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

      private:
        friend class HookCallLock;
        HookCallLock& lock_;
        const Call* outer_;  // the thread's call guard made before this one, of any lock
        bool owns_;          // false when the thread already held this lock
    };

    // Held while the hook is installed or removed; see above for a thread inside a call.
    class Exclusive {
      public:
        explicit Exclusive(HookCallLock& lock) noexcept;
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        bool Owns() const noexcept { return owns_; }

      private:
        HookCallLock& lock_;
        bool owns_;
    };

    // True while the calling thread holds a Call guard of this lock.
    bool HeldByThisThread() const noexcept;

  private:
    std::shared_mutex mutex_;
};

}  // namespace vorelix::entities
