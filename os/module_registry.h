#pragma once
// Loaded module images: what the game's platform answers for "which module holds this
// address", "the module of this name" and "this module's file path".
//
// Two kinds of module are known: shared libraries loaded by the dynamic linker (found
// through it), and images mapped by a loader of our own (the simulated game's PE loader),
// which registers each image here after mapping it and unregisters it before unmapping.
// Thread-safe; look-ups never fault.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/export.h"

namespace vorelix::os {

struct ModuleInfo {
    std::uintptr_t base = 0;      // first byte of the mapped image
    std::size_t size = 0;         // bytes mapped from base
    std::filesystem::path path;   // full path of the file the image came from
    std::string name;             // file name, e.g. "server.dll"
};

// Registers an image mapped by our own loader. Refused (false) when it overlaps a registered
// image or a name is already registered.
VORELIX_OS_API bool RegisterModule(const ModuleInfo& module);
// Forgets the image registered at `base`; false when none is.
VORELIX_OS_API bool UnregisterModule(std::uintptr_t base);

// The module containing `address`: registered images first, then the dynamic linker's.
VORELIX_OS_API std::optional<ModuleInfo> FindModuleByAddress(const void* address);
// The registered image whose file name equals `name` ignoring ASCII case ("server.dll"); a
// name without an extension also matches "<name>.dll" and "<name>.so".
VORELIX_OS_API std::optional<ModuleInfo> FindModuleByName(std::string_view name);

}  // namespace vorelix::os
