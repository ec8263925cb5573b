#include "entities/hook_call_lock.h"

namespace vorelix::entities {
namespace {

// The innermost call guard of this thread; each guard links to the one made before it, so the
// chain is the thread's guards, innermost first, and lives on the thread's stack.
//
// It is the plug-in library's only thread-local variable, and its 64-byte alignment is for the
// simulator's sanitizer builds: glibc then places the library's dynamic TLS block on a 64-byte
// boundary. GCC 12's LeakSanitizer takes a block that starts 16 bytes into a page for one
// behind a glibc 2.19 header, reads a bogus range from the bytes before it and crashes at exit.
alignas(64) thread_local const HookCallLock::Call* t_innermost = nullptr;

}  // namespace

HookCallLock::Call::Call(HookCallLock& lock) noexcept
    : lock_(lock), outer_(t_innermost), owns_(!lock.HeldByThisThread()) {
    if (owns_) {
        lock_.mutex_.lock_shared();
    }
    t_innermost = this;
}

HookCallLock::Call::~Call() {
    t_innermost = outer_;
    if (owns_) {
        lock_.mutex_.unlock_shared();
    }
}

HookCallLock::Exclusive::Exclusive(HookCallLock& lock) noexcept
    : lock_(lock), owns_(!lock.HeldByThisThread()) {
    if (owns_) {
        lock_.mutex_.lock();
    }
}

HookCallLock::Exclusive::~Exclusive() {
    if (owns_) {
        lock_.mutex_.unlock();
    }
}

bool HookCallLock::HeldByThisThread() const noexcept {
    for (const Call* call = t_innermost; call != nullptr; call = call->outer_) {
        if (&call->lock_ == this) {
            return true;
        }
    }
    return false;
}

}  // namespace vorelix::entities
