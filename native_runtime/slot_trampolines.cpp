#include "native_runtime/slot_trampolines.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "native_runtime/pe_view.h"
#include "os/executable_memory.h"
#include "os/memory_query.h"

namespace vorelix::native_runtime {
namespace {

using sdk::NativeRuntimeStatus;

// Virtual tables live in read-only data: the page is opened for the one store and then given
// its old access back, keeping execute where it was (code on the page may be running).
bool WriteSlot(void** slot, void* value) noexcept {
    const os::MemoryRegion region = os::QueryMemory(slot);
    if (region.size == 0 || !region.readable) {
        return false;
    }
    auto store = [&] { std::atomic_ref<void*>(*slot).store(value, std::memory_order_release); };
    if (region.writable) {
        store();
        return true;
    }
    const std::size_t pageSize = os::PageSize();
    auto* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) &
                                         ~(static_cast<std::uintptr_t>(pageSize) - 1));
    const os::PageAccess old =
        region.executable ? os::kReadAccess | os::kExecuteAccess : os::kReadAccess;
    if (!os::ProtectPages(page, pageSize, old | os::kWriteAccess)) {
        return false;
    }
    store();
    os::ProtectPages(page, pageSize, old);
    return true;
}

}  // namespace

NativeRuntimeStatus SlotTrampolines::Install(void** slot, void** trampoline) {
    if (slot == nullptr || trampoline == nullptr ||
        reinterpret_cast<std::uintptr_t>(slot) % alignof(void*) != 0) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    const auto current = ReadValue<std::uint64_t>(reinterpret_cast<std::uintptr_t>(slot));
    if (!current) {
        return NativeRuntimeStatus::kSlotNotWritable;
    }
    auto* function = reinterpret_cast<void*>(*current);
    if (function == nullptr) {
        return NativeRuntimeStatus::kInvalidArgument;
    }
    // A second trampoline in front of our own would only lengthen the chain.
    if (IsStub(function)) {
        *trampoline = function;
        return NativeRuntimeStatus::kOk;
    }
    redirects_.reserve(redirects_.size() + 1);
    void* stub = TakeStub(function);
    if (stub == nullptr) {
        return NativeRuntimeStatus::kOutOfMemory;
    }
    if (!WriteSlot(slot, stub)) {
        pages_.back().GiveBack();
        return NativeRuntimeStatus::kSlotNotWritable;
    }
    redirects_.push_back(Redirect{slot, function, stub});
    *trampoline = stub;
    return NativeRuntimeStatus::kOk;
}

void SlotTrampolines::Release() noexcept {
    bool stubsStillReachable = false;
    for (auto it = redirects_.rbegin(); it != redirects_.rend(); ++it) {
        const auto held = ReadValue<std::uint64_t>(reinterpret_cast<std::uintptr_t>(it->slot));
        if (!held || reinterpret_cast<void*>(*held) != it->stub ||
            !WriteSlot(it->slot, it->original)) {
            stubsStillReachable = true;
        }
    }
    redirects_.clear();
    if (stubsStillReachable) {
        for (StubPage& page : pages_) {
            page.Abandon();
        }
    }
    pages_.clear();
}

bool SlotTrampolines::IsStub(const void* address) const noexcept {
    return std::any_of(pages_.begin(), pages_.end(),
                       [address](const StubPage& page) { return page.Holds(address); });
}

void* SlotTrampolines::TakeStub(void* target) {
    if (pages_.empty() || pages_.back().Full()) {
        StubPage page = StubPage::Create();
        if (page.Empty()) {
            return nullptr;
        }
        pages_.push_back(std::move(page));
    }
    return pages_.back().Take(target);
}

}  // namespace vorelix::native_runtime
