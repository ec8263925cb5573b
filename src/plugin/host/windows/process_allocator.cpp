#include "plugin/host/process_allocator.h"

#include <cstdlib>

namespace vorelix::plugin {
namespace {

// The DLL carries its own C++ runtime (linked statically), whose operator new the plug-in's
// replaces: there is no other operator new in the process to fall back on. What the runtime's
// would have done stands here instead: the C runtime's heap under operator new's contract.
void* Allocate(std::size_t size) {
    const std::size_t wanted = size != 0 ? size : 1;
    for (;;) {
        if (void* block = std::malloc(wanted)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* AllocateNothrow(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Release(void* block) noexcept {
    std::free(block);
}

}  // namespace

const ProcessAllocator& Process() noexcept {
    static const ProcessAllocator process{&Allocate, &AllocateNothrow, &Release};
    return process;
}

}  // namespace vorelix::plugin
