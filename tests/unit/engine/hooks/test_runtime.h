#pragma once
// One "S2BINLIB004" object of the sibling library, loaded as the plug-in loads it, with its
// slots as typed calls. Releases the object when it goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "os/library.h"
#include "sdk/game_abi.h"
#include "sdk/native_runtime.h"
#include "unit/engine/hooks/test_game_world.h"

namespace vorelix::testing {

namespace slot = sdk::native_runtime_slot;

inline std::int32_t Status(sdk::NativeRuntimeStatus status) {
    return static_cast<std::int32_t>(status);
}

// One interface object of the loaded library.
class Runtime {
  public:
    Runtime() {
        std::string error;
        library_ = os::Library::Open(VORELIX_NATIVE_RUNTIME_PATH, error);
        if (!library_) {
            ADD_FAILURE() << error;
            return;
        }
        auto factory = reinterpret_cast<sdk::NativeRuntimeFactoryFn>(
            library_->Resolve(sdk::kNativeRuntimeFactorySymbol, error));
        EXPECT_EQ(factory("S2BINLIB003"), nullptr);
        object_ = factory(sdk::kNativeRuntimeInterfaceName);
    }
    ~Runtime() {
        if (object_ != nullptr) {
            Release();
        }
    }

    void* Object() const { return object_; }
    std::int32_t Initialize(const char* root = kGameRoot, const char* game = "csgo") {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kInitialize, root, game);
    }
    std::int32_t FindVtable(const char* module, const char* name, void** out) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kFindVtable, module, name, out);
    }
    std::int32_t FindNested(const char* module, const char* outer, const char* nested, void** out) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kFindNestedVtable, module, outer,
                                              nested, out);
    }
    std::int32_t Bind(const char* module, const void* address) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kBindModule, module, address);
    }
    std::int32_t CacheCrossReferences(const char* module) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kCacheCrossReferences, module);
    }
    std::int32_t Trampoline(void* slot_address, void** out) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kInstallTrampoline, slot_address, out);
    }
    std::int32_t StateChangedIndex(const void* table, std::uint64_t* out) {
        return sdk::CallVirtual<std::int32_t>(object_, slot::kNetworkVarStateChangedIndex, table,
                                              out);
    }
    void Release() { sdk::CallVirtual<std::int32_t>(object_, slot::kRelease); }

  private:
    std::optional<os::Library> library_;
    void* object_ = nullptr;
};

}  // namespace vorelix::testing
