#include "plugin/host/engine_allocator.h"

#include <atomic>
#include <memory>
#include <string>

#include "engine/pe/module_export.h"
#include "plugin/host/process_allocator.h"
#include "sdk/tier0_memory.h"

namespace vorelix::plugin {
namespace {

// One binding: written once before it is published, never changed or freed while the library
// is loaded, so a thread that read it just before an unbind still calls valid code.
struct EngineAllocatorRecord {
    sdk::MemAllocAllocFn allocate = nullptr;
    sdk::MemAllocFreeFn release = nullptr;
    std::unique_ptr<EngineAllocatorRecord> older;
};

std::atomic<const EngineAllocatorRecord*> g_bound{nullptr};

// Every record ever bound (one per tier0 seen; a reload on the same tier0 reuses its record).
// Game thread only. Released at library exit, unless a binding is still published: then the
// static objects destroyed after this one still reach the engine's allocator through it.
class EngineAllocatorRecords {
  public:
    ~EngineAllocatorRecords() {
        if (g_bound.load(std::memory_order_acquire) != nullptr) {
            static_cast<void>(newest_.release());
        }
    }

    const EngineAllocatorRecord* FindOrAdd(sdk::MemAllocAllocFn allocate,
                                           sdk::MemAllocFreeFn release) {
        for (const EngineAllocatorRecord* record = newest_.get(); record != nullptr;
             record = record->older.get()) {
            if (record->allocate == allocate && record->release == release) {
                return record;
            }
        }
        auto record = std::make_unique<EngineAllocatorRecord>();
        record->allocate = allocate;
        record->release = release;
        record->older = std::move(newest_);
        newest_ = std::move(record);
        return newest_.get();
    }

  private:
    std::unique_ptr<EngineAllocatorRecord> newest_;
};

EngineAllocatorRecords g_records;

}  // namespace

bool BindEngineAllocator() noexcept {
    std::string error;
    const auto allocate = reinterpret_cast<sdk::MemAllocAllocFn>(
        engine::FindModuleExport(sdk::kTier0Module, sdk::kMemAllocAllocExport, error));
    const auto release = reinterpret_cast<sdk::MemAllocFreeFn>(
        engine::FindModuleExport(sdk::kTier0Module, sdk::kMemAllocFreeExport, error));
    const EngineAllocatorRecord* record = nullptr;
    if (allocate != nullptr && release != nullptr) {
        try {
            record = g_records.FindOrAdd(allocate, release);
        } catch (const std::bad_alloc&) {
            record = nullptr;
        }
    }
    g_bound.store(record, std::memory_order_release);
    return record != nullptr;
}

void UnbindEngineAllocator() noexcept {
    g_bound.store(nullptr, std::memory_order_release);
}

void* AllocatePluginMemory(std::size_t size) {
    const std::size_t wanted = size != 0 ? size : 1;
    for (;;) {
        const EngineAllocatorRecord* engine = g_bound.load(std::memory_order_acquire);
        if (engine == nullptr) {
            return Process().allocate(size);
        }
        if (void* block = engine->allocate(wanted)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* AllocatePluginMemory(std::size_t size, const std::nothrow_t& tag) noexcept {
    if (g_bound.load(std::memory_order_acquire) == nullptr) {
        return Process().allocateNothrow(size, tag);
    }
    try {
        return AllocatePluginMemory(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ReleasePluginMemory(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    if (const EngineAllocatorRecord* engine = g_bound.load(std::memory_order_acquire)) {
        engine->release(block);
    } else {
        Process().release(block);
    }
}

}  // namespace vorelix::plugin
