#pragma once
// The process's own allocation routines: what the plug-in's operator new and delete fall back
// on outside the engine allocator's binding window (engine_allocator.h). One source per
// platform (host/posix/, host/windows/), chosen by the build.

#include <cstddef>
#include <new>

namespace vorelix::plugin {

struct ProcessAllocator {
    // Operator new's contract: a unique block for 0, the new-handler on failure, then
    // std::bad_alloc.
    void* (*allocate)(std::size_t) = nullptr;
    void* (*allocateNothrow)(std::size_t, const std::nothrow_t&) noexcept = nullptr;
    void (*release)(void*) noexcept = nullptr;
};

// The routines, found on first use and kept for the life of the library. Any thread; never
// returns without all three (a process that cannot allocate at all is ended).
const ProcessAllocator& Process() noexcept;

}  // namespace vorelix::plugin
