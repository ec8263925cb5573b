#include "plugin/host/process_allocator.h"

#include <dlfcn.h>

#include <cstdlib>

namespace vorelix::plugin {
namespace {

// The process's global operator new and delete: the C++ runtime's, or a sanitizer's that
// stands in for it. The plug-in's own are local to vorelix_mm, so the look-up never finds them.
void* ProcessSymbol(const char* mangled) noexcept {
    void* symbol = dlsym(RTLD_DEFAULT, mangled);
    // A host that opened the C++ runtime only for this library leaves it out of the global
    // scope; the library's own dependencies still hold it.
    if (symbol == nullptr) {
        symbol = dlsym(RTLD_NEXT, mangled);
    }
    // Without the C++ runtime nothing in the process could allocate at all.
    if (symbol == nullptr) {
        std::abort();
    }
    return symbol;
}

}  // namespace

const ProcessAllocator& Process() noexcept {
    // Every form ends in the scalar operator new and delete: a block may cross the binding
    // window, and a sanitizer must see one kind of allocation whichever side releases it.
    static const ProcessAllocator process{
        reinterpret_cast<void* (*)(std::size_t)>(ProcessSymbol("_Znwm")),
        reinterpret_cast<void* (*)(std::size_t, const std::nothrow_t&) noexcept>(
            ProcessSymbol("_ZnwmRKSt9nothrow_t")),
        reinterpret_cast<void (*)(void*) noexcept>(ProcessSymbol("_ZdlPv")),
    };
    return process;
}

}  // namespace vorelix::plugin
