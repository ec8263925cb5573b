#include "plugin/host/interface_registry.h"

namespace vorelix::plugin {

void* CreateRegisteredInterface(std::span<const InterfaceRegistration> registry, const char* name,
                                int* return_code) noexcept {
    if (name != nullptr) {
        const std::string_view wanted(name);
        for (const auto& entry : registry) {
            if (entry.name == wanted) {
                if (return_code != nullptr) {
                    *return_code = sdk::kInterfaceOk;
                }
                return entry.create();
            }
        }
    }
    if (return_code != nullptr) {
        *return_code = sdk::kInterfaceFailed;
    }
    return nullptr;
}

}  // namespace vorelix::plugin
