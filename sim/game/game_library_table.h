#pragma once
// What the simulated game libraries contain, as data: the modules, the classes with their
// virtual tables, the globals, the exports, and the audited bindings (byte patterns and
// virtual slots) that the plug-in checks. The image generator turns these tables plus the
// assembled code into PE files; extending the game means adding rows here.
//
// Naming rule shared with the assembly sources and the simulator's import bindings: the code
// of slot `Method` of class `Class` is the symbol or import "Class_Method" (for a nested class,
// "Outer_Nested_Method"); an export's code is the import its row names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorelix::sim::game {

// The simulator as the images see it: the one DLL every import names.
inline constexpr std::string_view kSimulatorDll = "vorelix_sim.dll";
// Import reached by every unused virtual slot: (const char* className, int slot).
inline constexpr std::string_view kUnusedSlotImport = "UnusedVirtualSlot";

struct GameModule {
    std::string_view name;          // "server.dll"
    std::string_view relativePath;  // below the game root folder
    std::string_view object;        // assembled object ("server"), empty when none
};

// How a slot reaches its code.
enum class SlotCode : std::uint8_t {
    kForward,    // a generated stub that jumps through the import of the same name
    kAssembled,  // the assembled function of that name
};

struct GameSlot {
    constexpr GameSlot(std::uint32_t slot_index, std::string_view method_name,
                       SlotCode slot_code = SlotCode::kForward, std::string_view owner_prefix = {})
        : index(slot_index), method(method_name), code(slot_code), owner(owner_prefix) {}

    std::uint32_t index = 0;
    std::string_view method;
    SlotCode code = SlotCode::kForward;
    // The code prefix of the class whose function the slot holds, when not its own (an entity
    // class that routes a NetworkVar's state-changed function); empty for its own.
    std::string_view owner;
};

struct GameClass {
    constexpr GameClass(std::string_view module_name, std::string_view class_name,
                        std::string_view outer_name, std::uint32_t slot_count,
                        std::span<const GameSlot> used_slots, std::string_view base_name = {})
        : module(module_name),
          name(class_name),
          outer(outer_name),
          slotCount(slot_count),
          slots(used_slots),
          base(base_name) {}

    std::string_view module;
    std::string_view name;
    std::string_view outer;  // enclosing class of a nested class, else empty
    std::uint32_t slotCount = 0;
    std::span<const GameSlot> slots;
    // A class of the same module whose used slots this one inherits where it lists none of its
    // own (the same function at the same address, as a derived class's table holds); empty
    // for none. Unused slots stay the class's own traps.
    std::string_view base;

    // "Class" or "Outer_Nested": the prefix of its slots' symbol and import names.
    std::string CodePrefix() const;
    // The symbol and import name of `slot`'s code: "<prefix>_<method>", the owner's prefix
    // for a slot that holds another class's function.
    std::string SlotSymbol(const GameSlot& slot) const;
    // The MSVC type-descriptor name: ".?AVClass@@" or ".?AVNested@Outer@@".
    std::string DecoratedName() const;
};

enum class GlobalInit : std::uint8_t {
    kZero,       // zero bytes
    kAddressOf,  // 8 bytes: the address of the global named by `target`
    kObjectOf,   // first 8 bytes: the virtual table of the class named by `target`
};

struct GameGlobal {
    std::string_view module;
    std::string_view name;
    std::uint32_t size = 8;
    GlobalInit init = GlobalInit::kZero;
    std::string_view target;
};

struct GameExport {
    std::string_view module;
    std::string_view name;    // the exported name, decorated where the game's is
    std::string_view import;  // the simulator function its stub jumps to
};

// One audited byte-pattern binding: where the generated code must hold the pattern.
struct AuditedPattern {
    std::string_view id;
    std::string_view module;
    std::string_view symbol;  // assembled symbol at which the match starts
    std::string_view pattern;
    std::uint64_t expectedMatches = 1;
};

// One audited virtual-table binding.
struct AuditedSlot {
    std::string_view id;
    std::string_view module;
    std::string_view className;
    std::string_view method;
    std::uint32_t slot = 0;
};

std::span<const GameModule> GameModules();
std::span<const GameClass> GameClasses();
std::span<const GameGlobal> GameGlobals();
std::span<const GameExport> GameExports();
std::span<const AuditedPattern> AuditedPatterns();
std::span<const AuditedSlot> AuditedSlots();

const GameModule* FindGameModule(std::string_view name);
const GameClass* FindGameClass(std::string_view module, std::string_view name);

// The row that fills slot `index` of `gameClass`: its own, else the nearest base's (with the
// class that lists it); {null, null} for an unused slot.
struct GameSlotSource {
    const GameClass* definer = nullptr;
    const GameSlot* slot = nullptr;
};
GameSlotSource FindGameSlot(const GameClass& game_class, std::uint32_t index);

}  // namespace vorelix::sim::game
