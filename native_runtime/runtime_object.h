#pragma once
// RuntimeObject: one "S2BINLIB004" interface object and the state behind it.
//
// The object handed out is `Interface()`, whose first word is the slot table (63 entries in the
// game convention); slots 0, 3, 5, 16, 37, 42, 60 and 62 are served, every other slot traps.
// Until slot 0 succeeds, every slot but 0 and 62 answers kNotInitialized. Slot 62 releases: the
// redirected slots are put back (SlotTrampolines) and the object returns to its uninitialised
// state; it may be initialised again.
//
// Threads: any; one lock serialises the slots of one object. No exception leaves a slot: an
// unexpected one becomes a failure status (kOutOfMemory).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "native_runtime/slot_trampolines.h"
#include "os/module_registry.h"
#include "sdk/native_runtime.h"

namespace vorelix::native_runtime {

class RuntimeObject {
  public:
    RuntimeObject();
    RuntimeObject(const RuntimeObject&) = delete;
    RuntimeObject& operator=(const RuntimeObject&) = delete;
    ~RuntimeObject() = default;

    // What the game convention calls: its first word is the slot table.
    void* Interface() noexcept { return &interface_; }

    sdk::NativeRuntimeStatus Initialize(const char* game_root, const char* game_name);
    sdk::NativeRuntimeStatus FindVtable(const char* module, const char* class_name, void** out);
    sdk::NativeRuntimeStatus BindModule(const char* module, const void* address);
    sdk::NativeRuntimeStatus FindNestedVtable(const char* module, const char* outer_class,
                                              const char* nested_class, void** out);
    sdk::NativeRuntimeStatus CacheCrossReferences(const char* module);
    sdk::NativeRuntimeStatus InstallTrampoline(void* slot, void** out);
    sdk::NativeRuntimeStatus StateChangedIndex(const void* vtable, std::uint64_t* out);
    void Release() noexcept;

    // The object behind an interface pointer handed out by Interface().
    static RuntimeObject& FromInterface(void* self) noexcept;

  private:
    struct InterfaceWords {
        void* const* table;
        RuntimeObject* owner;
    };

    // The image that `module` names: the bound one when still loaded, else by name.
    std::optional<os::ModuleInfo> ResolveModule(const char* module) const;
    sdk::NativeRuntimeStatus FindByDecoratedName(const char* module, const std::string& name,
                                                 void** out) const;

    InterfaceWords interface_;
    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::string gameRoot_;
    std::string gameName_;
    std::map<std::string, std::uintptr_t> boundModules_;  // file name -> image base
    SlotTrampolines trampolines_;
};

}  // namespace vorelix::native_runtime
