#pragma once
// The registry behind the exported CreateInterface: a fixed table of names and creators.
// A name that is not in the table gives null and the failed return code.

#include <span>
#include <string_view>

#include "sdk/interface.h"

namespace vorelix::plugin {

struct InterfaceRegistration {
    std::string_view name;
    void* (*create)();
};

void* CreateRegisteredInterface(std::span<const InterfaceRegistration> registry, const char* name,
                                int* return_code) noexcept;

}  // namespace vorelix::plugin
