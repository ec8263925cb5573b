#pragma once
// A test binary's global operator new that can be told to fail: after `FailAllocationsAfter(n)`
// the calling thread's (n+1)-th allocation throws std::bad_alloc, and every one after it until
// `StopFailingAllocations()`; `FailAllocationsAfter(n, k)` with k >= 1 fails k allocations from
// that one on, then allocates again. Other threads are never failed.
//
// Defines the replaceable allocation functions: include it in exactly one source file of a test
// binary, and only in a binary of its own (it replaces the allocator of everything it links).

#include <cstdlib>
#include <new>

namespace vorelix::testing {
namespace failing_operator_new {

// Allocations left before the next one fails; negative means never fail.
inline thread_local long g_allocations_left = -1;
// Failures left once they have begun; negative means no end.
inline thread_local long g_failures_left = -1;

inline void* Allocate(std::size_t size) {
    if (g_allocations_left == 0) {
        if (g_failures_left > 0 && --g_failures_left == 0) {
            g_allocations_left = -1;
        }
        throw std::bad_alloc();
    }
    if (g_allocations_left > 0) {
        --g_allocations_left;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace failing_operator_new

inline void FailAllocationsAfter(long allocations, long failures = -1) {
    failing_operator_new::g_failures_left = failures;
    failing_operator_new::g_allocations_left = allocations;
}
inline void StopFailingAllocations() {
    failing_operator_new::g_allocations_left = -1;
    failing_operator_new::g_failures_left = -1;
}

}  // namespace vorelix::testing

void* operator new(std::size_t size) {
    return vorelix::testing::failing_operator_new::Allocate(size);
}
void* operator new[](std::size_t size) {
    return vorelix::testing::failing_operator_new::Allocate(size);
}
// The nothrow forms fail alike (null in place of the throw), so that every block of the program
// comes from malloc and goes back to free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return vorelix::testing::failing_operator_new::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return vorelix::testing::failing_operator_new::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
