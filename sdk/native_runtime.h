#pragma once
// The sibling native runtime (vorelix_native_runtime) and its "S2BINLIB004" interface: what the
// system and the simulated game agree on.
//
// The library exports one function, S2BinLib_CreateInterface, which answers the interface name
// with an interface object (null for any other name). The object is called by raw slot number
// in the game convention; every slot takes the object first and returns a 32-bit status, 0
// meaning success. Slots not listed below trap (report and end the process) when called.
//
// How the runtime reads a module: module names are "server", "engine2", "tier0" (a name without
// an extension means the loaded image "<name>.dll"), images in memory with MSVC x64 RTTI
// records. A class's virtual table is the one whose preceding entry points at a complete
// object locator (signature 1, offset 0) naming the class's type descriptor, found by its
// decorated name (see DecoratedClassName and DecoratedNestedClassName).
//
// NetworkVar classes: the nested class "NetworkVar_<field>" of a Schema class has the decorated
// name ".?AVNetworkVar_<field>@<outer>@@" (for example
// ".?AVNetworkVar_m_pWeaponServices@CBasePlayerPawn@@") and keeps its network-state-changed
// function in virtual slot kNetworkVarStateChangedIndex; slot 60 answers that index for a
// table whose RTTI names such a class and whose entry there is code of the module.

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr const char* kNativeRuntimeInterfaceName = "S2BINLIB004";
inline constexpr const char* kNativeRuntimeFactorySymbol = "S2BinLib_CreateInterface";

// S2BinLib_CreateInterface(name): the interface object, or null for an unknown name.
using NativeRuntimeFactoryFn = void*(VORELIX_GAME_CALL*)(const char* name);

// Slots of the interface object; every slot up to kLastSlot exists.
namespace native_runtime_slot {
inline constexpr std::size_t kInitialize = 0;
inline constexpr std::size_t kFindVtable = 3;
inline constexpr std::size_t kBindModule = 5;
inline constexpr std::size_t kFindNestedVtable = 16;
inline constexpr std::size_t kCacheCrossReferences = 37;
inline constexpr std::size_t kInstallTrampoline = 42;
inline constexpr std::size_t kNetworkVarStateChangedIndex = 60;
inline constexpr std::size_t kRelease = 62;
inline constexpr std::size_t kLastSlot = 62;
}  // namespace native_runtime_slot
inline constexpr std::size_t kNativeRuntimeSlotCount = native_runtime_slot::kLastSlot + 1;

// Statuses; 0 is success, every other value a failure.
enum class NativeRuntimeStatus : std::int32_t {
    kOk = 0,
    kNotInitialized = 1,   // a slot other than 0 and 62 before a successful slot 0
    kInvalidArgument = 2,  // a null, empty or misaligned argument
    kModuleNotFound = 3,   // no loaded image of that name, or the address lies outside it
    kBadImage = 4,         // the module's headers are not a readable PE32+ image
    kNotFound = 5,         // no such class or virtual table
    kSlotNotWritable = 6,  // the virtual-table slot could not be read or written
    kOutOfMemory = 7,      // no executable memory for a trampoline
    kNotNetworkVar = 8,    // the table's RTTI does not name a NetworkVar class
};

// Slot signatures, the interface object first.
using NativeRuntimeInitializeFn = std::int32_t(VORELIX_GAME_CALL*)(void* self,
                                                                   const char* game_root,
                                                                   const char* game_name);
// Writes the virtual table's address (its first entry) into `out`; untouched on failure.
using NativeRuntimeFindVtableFn = std::int32_t(VORELIX_GAME_CALL*)(void* self, const char* module,
                                                                   const char* class_name,
                                                                   void** out);
// `address` must lie inside the loaded image named `module`.
using NativeRuntimeBindModuleFn = std::int32_t(VORELIX_GAME_CALL*)(void* self, const char* module,
                                                                   const void* address);
using NativeRuntimeFindNestedVtableFn = std::int32_t(VORELIX_GAME_CALL*)(
    void* self, const char* module, const char* outer_class, const char* nested_class, void** out);
using NativeRuntimeCacheCrossReferencesFn = std::int32_t(VORELIX_GAME_CALL*)(void* self,
                                                                             const char* module);
// `slot` is the address of one virtual-table entry; `out` receives the trampoline that now
// stands in the slot (the same one again when the slot already holds this runtime's trampoline).
using NativeRuntimeInstallTrampolineFn = std::int32_t(VORELIX_GAME_CALL*)(void* self, void* slot,
                                                                          void** out);
using NativeRuntimeStateChangedIndexFn = std::int32_t(VORELIX_GAME_CALL*)(void* self,
                                                                          const void* vtable,
                                                                          std::uint64_t* out);
// Puts back every slot still holding one of this object's trampolines and frees them. Every
// inline hook placed on a trampoline must be removed first.
using NativeRuntimeReleaseFn = std::int32_t(VORELIX_GAME_CALL*)(void* self);

inline constexpr std::uint64_t kNetworkVarStateChangedIndex = 1;
inline constexpr std::string_view kNetworkVarClassPrefix = "NetworkVar_";

// ".?AV<class>@@".
inline std::string DecoratedClassName(std::string_view class_name) {
    std::string name(".?AV");
    name.append(class_name);
    name.append("@@");
    return name;
}

// ".?AV<nested>@<outer>@@".
inline std::string DecoratedNestedClassName(std::string_view outer_class,
                                            std::string_view nested_class) {
    std::string name(".?AV");
    name.append(nested_class);
    name.push_back('@');
    name.append(outer_class);
    name.append("@@");
    return name;
}

}  // namespace vorelix::sdk
