#pragma once
// The game's calling convention, raw virtual-slot calls and the libraries' export mark.
//
// Game functions, detours and every virtual call into game objects use the Windows x64
// calling convention, so that byte patterns and hook bodies mean what they mean in the game.
// On Windows x64 that is the platform's own convention and the macro is empty.

#include <cstddef>

#if defined(_WIN64)
#define VORELIX_GAME_CALL
#else
#define VORELIX_GAME_CALL __attribute__((ms_abi))
#endif

// A library's entry point, the one symbol it exports (CreateInterface, S2BinLib_CreateInterface).
// The library's export list (a version script on Linux, a .def file on Windows) names it too,
// so nothing else leaves the library.
#if defined(_WIN32)
#define VORELIX_EXPORT __declspec(dllexport)
#else
#define VORELIX_EXPORT __attribute__((visibility("default")))
#endif

namespace vorelix::sdk {

// The function stored in virtual slot `slot` of `object`, typed as `Fn` (a pointer to a
// function with the game convention whose first parameter is the object). Game objects are
// called by slot number; no C++ declaration of a game class decides a slot.
template <class Fn>
Fn VirtualSlot(const void* object, std::size_t slot) {
    auto* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

// Calls virtual slot `slot` of `object` with `args` in the game convention.
template <class R, class... Args>
R CallVirtual(void* object, std::size_t slot, Args... args) {
    using Fn = R(VORELIX_GAME_CALL*)(void*, Args...);
    return VirtualSlot<Fn>(object, slot)(object, args...);
}

}  // namespace vorelix::sdk
