// The library's one export. Every call for "S2BINLIB004" makes a new interface object with its
// own state; the objects live until the library is unloaded, when each releases what it still
// holds (so no slot keeps pointing at a stub of an object that is gone).

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "native_runtime/runtime_object.h"
#include "sdk/native_runtime.h"

namespace {

using vorelix::native_runtime::RuntimeObject;

struct RuntimeObjects {
    std::mutex mutex;
    std::vector<std::unique_ptr<RuntimeObject>> objects;
};

RuntimeObjects& Objects() {
    static RuntimeObjects objects;
    return objects;
}

}  // namespace

extern "C" VORELIX_EXPORT VORELIX_GAME_CALL void* S2BinLib_CreateInterface(const char* name) {
    if (name == nullptr || std::strcmp(name, vorelix::sdk::kNativeRuntimeInterfaceName) != 0) {
        return nullptr;
    }
    try {
        RuntimeObjects& registry = Objects();
        std::lock_guard lock(registry.mutex);
        registry.objects.push_back(std::make_unique<RuntimeObject>());
        return registry.objects.back()->Interface();
    } catch (...) {
        return nullptr;
    }
}
