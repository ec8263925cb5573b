// The plug-in's operator new and delete: compiled into vorelix_mm alone, never into the static
// libraries, whose unit tests keep the process's own. The library's code reaches these; nothing
// outside it does: they are hidden here and local in the library's symbol table (its version
// script), so the process and the C++ runtime keep theirs. Array forms are the scalar ones, so
// a sanitizer sees one kind of block whichever side of the binding window releases it. The
// std::align_val_t forms stay the process's.

#include <cstddef>
#include <new>

#include "plugin/host/engine_allocator.h"

// <new> declares these with default visibility, which a visibility attribute cannot override.
// A Windows DLL exports only what its export list names, so there is nothing to hide there.
#if defined(__ELF__)
asm(".hidden _Znwm");
asm(".hidden _Znam");
asm(".hidden _ZnwmRKSt9nothrow_t");
asm(".hidden _ZnamRKSt9nothrow_t");
asm(".hidden _ZdlPv");
asm(".hidden _ZdaPv");
asm(".hidden _ZdlPvm");
asm(".hidden _ZdaPvm");
asm(".hidden _ZdlPvRKSt9nothrow_t");
asm(".hidden _ZdaPvRKSt9nothrow_t");
#endif

using vorelix::plugin::AllocatePluginMemory;
using vorelix::plugin::ReleasePluginMemory;

void* operator new(std::size_t size) {
    return AllocatePluginMemory(size);
}

void* operator new[](std::size_t size) {
    return AllocatePluginMemory(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return AllocatePluginMemory(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return AllocatePluginMemory(size, tag);
}

void operator delete(void* block) noexcept {
    ReleasePluginMemory(block);
}

void operator delete[](void* block) noexcept {
    ReleasePluginMemory(block);
}

void operator delete(void* block, std::size_t) noexcept {
    ReleasePluginMemory(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    ReleasePluginMemory(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    ReleasePluginMemory(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ReleasePluginMemory(block);
}
