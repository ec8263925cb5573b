#pragma once
// What the module registry, the memory queries and each backend share inside os/; not
// exported.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "os/memory_probe.h"
#include "os/module_registry.h"

namespace vorelix::os::detail {

using os::AddressRange;

// The installed probe, or null while the system's is in force (os/memory_probe.h): callers
// then ask the backend below directly.
const MemoryProbe* InstalledMemoryProbe() noexcept;

// The backend's answers behind SystemMemoryProbe (each backend's own).
// The region holding `address`: /proc/self/maps read afresh on Linux, VirtualQuery on Windows.
MemoryRegion QueryRegion(std::uintptr_t address) noexcept;
// The readable parts of the live mappings within [begin, end), clipped to it, adjacent parts
// joined. From /proc/self/maps on Linux, VirtualQuery on Windows.
std::vector<AddressRange> ReadableRangesWithin(std::uintptr_t begin, std::uintptr_t end);

// Copies `size` bytes when they lie in a registered image and in what was readable of it at
// registration; false otherwise (the caller then asks the kernel).
bool TryReadRegisteredImage(std::uintptr_t address, void* out, std::size_t size) noexcept;

// Copies `size` bytes (more than 0, the range neither null nor wrapping) from anywhere in the
// process, failing instead of faulting (each backend's own: process_vm_readv on Linux, VirtualQuery
// and ReadProcessMemory on Windows).
bool ReadProcessBytes(std::uintptr_t start, void* out, std::size_t size) noexcept;

// The module name rule of FindModuleByName: equal ignoring ASCII case, or `wanted` without an
// extension and `candidate` that name with ".dll" or ".so".
bool ModuleNameMatches(std::string_view candidate, std::string_view wanted);

// The system loader's modules (each backend's own): the one holding `address`, the one named
// `name` (ModuleNameMatches). Nothing found is an empty result; they do not throw.
std::optional<ModuleInfo> FindLoadedModuleByAddress(std::uintptr_t address) noexcept;
std::optional<ModuleInfo> FindLoadedModuleByName(std::string_view name) noexcept;

}  // namespace vorelix::os::detail
