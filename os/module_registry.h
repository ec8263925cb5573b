#pragma once
// Loaded module images: what the game's platform answers for "which module holds this
// address", "the module of this name" and "this module's file path".
//
// Two kinds of module are known: images mapped by a loader of our own (the simulated game's PE
// loader), which registers each image here after mapping it and unregisters it before
// unmapping, and the modules of the system loader: on Linux the shared libraries and the
// program loaded by the dynamic linker (found through dl_iterate_phdr), on Windows the DLLs and
// the program (GetModuleHandleExW without taking a reference, GetModuleFileNameW, and the
// image size from the module's PE headers). Registered images are asked first. Thread-safe
// from any thread: registration takes a unique lock, look-ups a shared one. Look-ups read only
// the registry, the loader's records and, on Windows, the headers of a module the loader holds
// mapped, so they never fault. Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/export.h"

namespace vorelix::os {

struct ModuleInfo {
    std::uintptr_t base = 0;     // first byte of the mapped image
    std::size_t size = 0;        // bytes mapped from base
    std::filesystem::path path;  // full path of the file the image came from
    std::string name;            // file name, e.g. "server.dll"
};

// Registers an image mapped by our own loader, after it has set the final protection of every
// section. Refused (false) when `base` is 0, `size` is 0, the range wraps, `name` is empty, the
// range overlaps a registered image, or an image of the same name (ignoring ASCII case) is
// already registered. The loader keeps the whole range mapped, and every page that was readable
// at registration readable, until UnregisterModule returns: guarded reads inside registered
// images rely on it to skip the kernel (os/memory_query.h).
VORELIX_OS_API bool RegisterModule(const ModuleInfo& module);
// Forgets the image registered at `base`; false when none is.
VORELIX_OS_API bool UnregisterModule(std::uintptr_t base);

// The module containing `address`: registered images first, then the dynamic linker's (an
// address counts when it lies in one of the object's loadable segments). For a dynamic-linker
// module, `base` and `size` span its loadable segments and `path` is the file it was loaded
// from (the program's own through /proc/self/exe); for a Windows module, its image.
VORELIX_OS_API std::optional<ModuleInfo> FindModuleByAddress(const void* address);
// The module whose file name equals `name` ignoring ASCII case ("server.dll"); a name without
// an extension also matches "<name>.dll" and "<name>.so". Registered images first, then the
// dynamic linker's.
VORELIX_OS_API std::optional<ModuleInfo> FindModuleByName(std::string_view name);

}  // namespace vorelix::os
