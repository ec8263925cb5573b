#pragma once
// SlotTrampolines: virtual-table slots redirected through jump stubs, so that an inline hook on
// a stub hooks the slot.
//
// Install reads the slot's function, aims a fresh stub at it and writes the stub into the slot
// (the slot's page is made writable for the store and given its old access back). A slot that
// already holds one of these stubs gets that stub back and nothing changes.
//
// Release puts the original function back into every slot that still holds its stub, newest
// redirect first, and unmaps the stubs. A slot that has since been given another value is left
// alone, and then the stubs stay mapped (still jumping to their originals), since whatever now
// stands in that slot may lead into them. Every inline hook placed on a stub must be removed
// before Release. The destructor releases.
//
// One owner; calls are not synchronised (the runtime object holds the lock). The stubs
// themselves may run on any thread.

#include <cstddef>
#include <vector>

#include "native_runtime/stub_page.h"
#include "sdk/native_runtime.h"

namespace vorelix::native_runtime {

class SlotTrampolines {
  public:
    SlotTrampolines() = default;
    SlotTrampolines(const SlotTrampolines&) = delete;
    SlotTrampolines& operator=(const SlotTrampolines&) = delete;
    ~SlotTrampolines() { Release(); }

    // kInvalidArgument for a null or misaligned slot or a slot holding null; kSlotNotWritable
    // when the slot cannot be read or written; kOutOfMemory when no stub page can be mapped.
    sdk::NativeRuntimeStatus Install(void** slot, void** trampoline);
    void Release() noexcept;

    std::size_t RedirectCount() const noexcept { return redirects_.size(); }

  private:
    struct Redirect {
        void** slot = nullptr;
        void* original = nullptr;
        void* stub = nullptr;
    };

    bool IsStub(const void* address) const noexcept;
    void* TakeStub(void* target);

    std::vector<StubPage> pages_;
    std::vector<Redirect> redirects_;
};

}  // namespace vorelix::native_runtime
