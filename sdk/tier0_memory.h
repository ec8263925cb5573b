#pragma once
// The engine's allocator as tier0.dll exports it: two functions by name, in the game
// convention. Every module of the game shares it; the plug-in's operator new and delete reach
// it while the plug-in is loaded.

#include <cstddef>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr std::string_view kTier0Module = "tier0.dll";
inline constexpr std::string_view kMemAllocAllocExport = "MemAlloc_Alloc";
inline constexpr std::string_view kMemAllocFreeExport = "MemAlloc_Free";

// (size) -> a block of at least `size` bytes aligned to 16, or null when the allocator cannot
// give one. Any thread.
using MemAllocAllocFn = void*(VORELIX_GAME_CALL*)(std::size_t size);
// (block) releases a block that MemAlloc_Alloc returned; null is ignored. Any thread.
using MemAllocFreeFn = void(VORELIX_GAME_CALL*)(void* block);

}  // namespace vorelix::sdk
