#pragma once
// SimSchemaSystem: the game's Schema system built from a SchemaTable, laid out as the plug-in
// reads it (sdk/schema_system.h): the system object, a global type scope, the "server.dll" and
// "engine2.dll" module scopes, declared classes with their field arrays and first base class
// (when the table still holds it), and one type per field that answers its size and alignment.
// Every object's virtual table is the generated one of schemasystem.dll; the slot bodies are the
// static functions below, which BindImports binds to the image's imports before it is mapped.
// They find their system through the object they are called on.
//
// Immutable once built; its objects keep their addresses while it lives. Game thread.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/schema_system.h"
#include "sim/engine/schema_table.h"
#include "sim/game/game_import_table.h"

namespace vorelix::sim::engine {

class SimSchemaSystem {
  public:
    // The virtual tables of the three object kinds, inside the mapped schemasystem.dll.
    struct VirtualTables {
        const void* const* system = nullptr;
        const void* const* typeScope = nullptr;
        const void* const* type = nullptr;
    };

    // Binds the slot bodies below to schemasystem.dll's imports.
    static void BindImports(game::GameImportTable& imports);

    // Without `serverTypeScope`, the server module's scope is not found by name and the global
    // scope is null, as on a game whose Schema system exposes no server scope; the classes are
    // built all the same.
    SimSchemaSystem(const SchemaTable& table, const VirtualTables& tables,
                    bool server_type_scope = true);
    SimSchemaSystem(const SimSchemaSystem&) = delete;
    SimSchemaSystem& operator=(const SimSchemaSystem&) = delete;

    // The "SchemaSystem_001" object.
    void* Interface() noexcept { return &system_; }

    // Slot bodies, in the game convention; bound to "<Class>_<Method>" of schemasystem.dll.
    static VORELIX_GAME_CALL void* GlobalTypeScope(void* self);
    static VORELIX_GAME_CALL void* FindTypeScopeForModule(void* self, const char* module);
    static VORELIX_GAME_CALL sdk::SchemaClassInfo* FindDeclaredClass(void* self,
                                                                     const char* class_name);
    static VORELIX_GAME_CALL bool GetSizeAndAlignment(void* self, std::int32_t* size,
                                                      std::uint8_t* alignment);

  private:
    // The game's layouts followed by what the simulator needs to answer.
    struct SystemObject {
        const void* const* vtable = nullptr;
        SimSchemaSystem* owner = nullptr;
    };
    struct TypeScopeObject {
        sdk::SchemaTypeScope scope;
        std::vector<sdk::SchemaClassInfo*> classes;
    };
    struct TypeObject {
        sdk::SchemaType type;
        std::int32_t size = 0;
        std::uint8_t alignment = 1;
    };
    struct ClassObject {
        sdk::SchemaClassInfo info;
        std::string name;
        std::string module;
        std::vector<sdk::SchemaClassField> fields;
        std::vector<sdk::SchemaBaseClass> bases;
    };

    TypeScopeObject& AddScope(const char* module, const VirtualTables& tables);

    SystemObject system_;
    bool serverTypeScope_ = true;
    // Deques keep element addresses stable as the build appends.
    std::deque<TypeScopeObject> scopes_;
    std::deque<ClassObject> classes_;
    std::deque<TypeObject> types_;
    std::deque<std::string> names_;
};

}  // namespace vorelix::sim::engine
