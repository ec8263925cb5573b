#pragma once
// The engine's allocator (tier0) as the plug-in's operator new and delete reach it. Between
// BindEngineAllocator and UnbindEngineAllocator every allocation the plug-in makes goes to the
// engine's allocator; outside that window (library start-up and exit, before Load, after
// Unload) it goes to the process's own allocator (process_allocator.h: the global operator new
// and delete on Linux, the C runtime's heap in the self-contained Windows DLL). The simulated
// tier0 stands on that same process allocator, so memory taken on either side of the window may be
// released on the other (a static object filled during Load and destroyed at library exit, a
// string that the C++ runtime's own code allocated and the plug-in's inline code frees).
//
// The operator new and delete family itself is defined only in vorelix_mm, hidden there, on top
// of the three routines at the end; the static libraries, and the unit tests that link them,
// keep the process's operator new.

#include <cstddef>
#include <new>

namespace vorelix::plugin {

// Finds the engine's allocator in the loaded tier0 and routes the plug-in's allocations to it.
// False, with the process allocator still in use, when tier0 or its allocator is missing.
// Game thread; Load calls it first.
bool BindEngineAllocator() noexcept;
// Back to the process allocator. Game thread; Unload calls it last, a failed Load too.
void UnbindEngineAllocator() noexcept;

// What the plug-in's operator new does: a block of `size` bytes (a unique block for 0), aligned
// to 16, from the engine's allocator while it is bound, else from the process's operator new.
// When the engine's allocator answers null the new-handler runs and the allocation is tried
// again; with no new-handler it throws std::bad_alloc. Any thread.
void* AllocatePluginMemory(std::size_t size);
// The nothrow form: null where the form above throws.
void* AllocatePluginMemory(std::size_t size, const std::nothrow_t&) noexcept;
// What the plug-in's operator delete does: to the engine's allocator while it is bound, else
// to the process's operator delete. Null is ignored. Any thread.
void ReleasePluginMemory(void* block) noexcept;

}  // namespace vorelix::plugin
