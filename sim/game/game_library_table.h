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
    std::uint32_t index = 0;
    std::string_view method;
    SlotCode code = SlotCode::kForward;
};

struct GameClass {
    std::string_view module;
    std::string_view name;
    std::string_view outer;  // enclosing class of a nested class, else empty
    std::uint32_t slotCount = 0;
    std::span<const GameSlot> slots;

    // "Class" or "Outer_Nested": the prefix of its slots' symbol and import names.
    std::string CodePrefix() const;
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

}  // namespace vorelix::sim::game
