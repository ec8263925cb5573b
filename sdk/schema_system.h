#pragma once
// The game's Schema system as the system reads it and the simulated server lays it out: type
// scopes, class information, fields, base classes and types, plus the argument record of a
// network-state-changed call. Objects are called by raw slot number in the game convention.

#include <cstddef>
#include <cstdint>

#include "sdk/engine_memory.h"
#include "sdk/game_abi.h"

namespace vorelix::sdk {

struct SchemaClassInfo;

// ISchemaSystem ("SchemaSystem_001").
namespace schema_system_slot {
// (self) -> type scope: the global scope.
inline constexpr std::size_t kGlobalTypeScope = 11;
// (self, const char* module) -> type scope or null.
inline constexpr std::size_t kFindTypeScopeForModule = 13;
}  // namespace schema_system_slot
using SchemaGlobalTypeScopeFn = void*(VORELIX_GAME_CALL*)(void* self);
using SchemaFindTypeScopeFn = void*(VORELIX_GAME_CALL*)(void* self, const char* module);

// A type scope: its virtual table, then the module name it was made for (empty for none).
namespace schema_type_scope_slot {
// (self, const char* class_name) -> class information or null.
inline constexpr std::size_t kFindDeclaredClass = 2;
}  // namespace schema_type_scope_slot
using SchemaFindDeclaredClassFn = SchemaClassInfo*(VORELIX_GAME_CALL*)(void* self,
                                                                       const char* class_name);

inline constexpr std::size_t kSchemaModuleNameLength = 256;
struct SchemaTypeScope {
    const void* const* vtable = nullptr;
    char moduleName[kSchemaModuleNameLength] = {};
};
static_assert(offsetof(SchemaTypeScope, moduleName) == 0x08);

// A type: its virtual table, its name, its category and, for a declared class, the class.
namespace schema_type_slot {
// (self, int32_t* size, uint8_t* alignment) -> bool, false when the size is unknown.
inline constexpr std::size_t kGetSizeAndAlignment = 3;
}  // namespace schema_type_slot
using SchemaGetSizeAndAlignmentFn = bool(VORELIX_GAME_CALL*)(void* self, std::int32_t* size,
                                                             std::uint8_t* alignment);

inline constexpr std::uint8_t kSchemaTypeCategoryDeclaredClass = 5;

struct SchemaType {
    const void* const* vtable = nullptr;
    const char* name = nullptr;
    std::uint8_t category = 0;
    SchemaClassInfo* declaredClass = nullptr;  // only for kSchemaTypeCategoryDeclaredClass
};
static_assert(offsetof(SchemaType, name) == 0x08);
static_assert(offsetof(SchemaType, category) == 0x10);
static_assert(offsetof(SchemaType, declaredClass) == 0x18);

struct SchemaClassField {
    const char* name = nullptr;
    SchemaType* type = nullptr;
    std::int32_t offset = 0;
};
static_assert(sizeof(SchemaClassField) == 0x18);
static_assert(offsetof(SchemaClassField, type) == 0x08);
static_assert(offsetof(SchemaClassField, offset) == 0x10);

struct SchemaBaseClass {
    std::uint32_t offset = 0;  // where the base lies in the derived class
    SchemaClassInfo* classInfo = nullptr;
};
static_assert(sizeof(SchemaBaseClass) == 0x10);
static_assert(offsetof(SchemaBaseClass, classInfo) == 0x08);

struct SchemaClassInfo {
    const char* name = nullptr;
    const char* moduleName = nullptr;
    std::int32_t size = 0;
    std::uint16_t fieldCount = 0;
    std::uint8_t baseClassCount = 0;
    SchemaClassField* fields = nullptr;
    SchemaBaseClass* baseClasses = nullptr;
};
static_assert(offsetof(SchemaClassInfo, size) == 0x10);
static_assert(offsetof(SchemaClassInfo, fieldCount) == 0x14);
static_assert(offsetof(SchemaClassInfo, baseClassCount) == 0x16);
static_assert(offsetof(SchemaClassInfo, fields) == 0x18);
static_assert(offsetof(SchemaClassInfo, baseClasses) == 0x20);

// The entity's network-state-changed function, and a NetworkVar class's one found through the
// native runtime: (self, NetworkStateChangeRecord* record) -> nothing.
inline constexpr std::size_t kEntityNetworkStateChangedSlot = 28;

// The argument record of a network-state-changed call. The callee only reads it; the caller
// releases its list and strings afterwards.
struct NetworkStateChangeRecord {
    std::int32_t kind = 1;
    EngineList<std::int32_t> fieldOffsets;
    EngineString first;
    EngineString second;
    std::int64_t arrayIndex = -1;
    std::int32_t pathIndex = -1;
    std::int16_t reserved = 0;
};
static_assert(offsetof(NetworkStateChangeRecord, fieldOffsets) == 0x08);
static_assert(offsetof(NetworkStateChangeRecord, first) == 0x18);
static_assert(offsetof(NetworkStateChangeRecord, second) == 0x20);
static_assert(offsetof(NetworkStateChangeRecord, arrayIndex) == 0x28);
static_assert(offsetof(NetworkStateChangeRecord, pathIndex) == 0x30);
static_assert(offsetof(NetworkStateChangeRecord, reserved) == 0x34);
using NetworkStateChangedFn = void(VORELIX_GAME_CALL*)(void* self,
                                                       NetworkStateChangeRecord* record);

// What "__m_pChainEntity" holds: the chain entity, then the chain's own path index.
struct NetworkChainRecord {
    void* chainEntity = nullptr;
    std::int32_t pathIndex = -1;
};
static_assert(offsetof(NetworkChainRecord, pathIndex) == 0x08);

}  // namespace vorelix::sdk
