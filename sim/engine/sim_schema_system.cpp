#include "sim/engine/sim_schema_system.h"

#include <cstring>
#include <string_view>
#include <type_traits>

namespace vorelix::sim::engine {
namespace {

constexpr std::size_t kGlobalScope = 0;
constexpr std::size_t kServerScope = 1;

}  // namespace

void SimSchemaSystem::BindImports(game::GameImportTable& imports) {
    constexpr std::string_view kSchemaDll = "schemasystem.dll";
    imports.Bind(kSchemaDll, "CSchemaSystem_GlobalTypeScope", &GlobalTypeScope);
    imports.Bind(kSchemaDll, "CSchemaSystem_FindTypeScopeForModule", &FindTypeScopeForModule);
    imports.Bind(kSchemaDll, "CSchemaSystemTypeScope_FindDeclaredClass", &FindDeclaredClass);
    imports.Bind(kSchemaDll, "CSchemaType_GetSizeAndAlignment", &GetSizeAndAlignment);
}

SimSchemaSystem::SimSchemaSystem(const SchemaTable& table, const VirtualTables& tables,
                                 bool server_type_scope)
    : serverTypeScope_(server_type_scope) {
    system_.vtable = tables.system;
    system_.owner = this;
    AddScope("", tables);
    TypeScopeObject& server = AddScope("server.dll", tables);
    AddScope("engine2.dll", tables);
    for (const SchemaClassRow& row : table.classes) {
        ClassObject& object = classes_.emplace_back();
        object.name = row.name;
        object.module = row.module;
        // A declared class always has a field array, even an empty one.
        object.fields.reserve(1);
        for (const SchemaFieldRow& field : table.fields) {
            if (field.className != row.name) {
                continue;
            }
            TypeObject& type = types_.emplace_back();
            type.type.vtable = tables.type;
            type.type.name = names_.emplace_back("sized" + std::to_string(field.size)).c_str();
            type.size = field.size;
            type.alignment = field.alignment;
            object.fields.push_back(
                {names_.emplace_back(field.fieldName).c_str(), &type.type, field.offset});
        }
        object.info.name = object.name.c_str();
        object.info.moduleName = object.module.c_str();
        object.info.size = row.size;
        object.info.fieldCount = static_cast<std::uint16_t>(object.fields.size());
        object.info.fields = object.fields.data();
        server.classes.push_back(&object.info);
    }
    for (std::size_t i = 0; i < table.classes.size(); ++i) {
        ClassObject& object = classes_[i];
        const std::string& base = table.classes[i].base;
        for (ClassObject& candidate : classes_) {
            if (!base.empty() && candidate.name == base) {
                object.bases.push_back({0, &candidate.info});
                object.info.baseClassCount = 1;
                object.info.baseClasses = object.bases.data();
                break;
            }
        }
    }
}

SimSchemaSystem::TypeScopeObject& SimSchemaSystem::AddScope(const char* module,
                                                            const VirtualTables& tables) {
    TypeScopeObject& scope = scopes_.emplace_back();
    scope.scope.vtable = tables.typeScope;
    std::strncpy(scope.scope.moduleName, module, sdk::kSchemaModuleNameLength - 1);
    return scope;
}

void* SimSchemaSystem::GlobalTypeScope(void* self) {
    auto* owner = static_cast<SystemObject*>(self)->owner;
    return owner->serverTypeScope_ ? &owner->scopes_[kGlobalScope].scope : nullptr;
}

void* SimSchemaSystem::FindTypeScopeForModule(void* self, const char* module) {
    auto* owner = static_cast<SystemObject*>(self)->owner;
    if (module == nullptr) {
        return nullptr;
    }
    const std::string_view name(module);
    // The game names module scopes both with and without the file extension.
    for (TypeScopeObject& scope : owner->scopes_) {
        if (!owner->serverTypeScope_ && &scope == &owner->scopes_[kServerScope]) {
            continue;
        }
        const std::string_view own(scope.scope.moduleName);
        if (!own.empty() && (own == name || own.substr(0, own.rfind('.')) == name)) {
            return &scope.scope;
        }
    }
    return nullptr;
}

sdk::SchemaClassInfo* SimSchemaSystem::FindDeclaredClass(void* self, const char* class_name) {
    static_assert(std::is_standard_layout_v<TypeScopeObject>);
    // The scope's layout starts the record, so the game's pointer is the record's.
    auto* scope = reinterpret_cast<TypeScopeObject*>(self);
    if (class_name == nullptr) {
        return nullptr;
    }
    for (sdk::SchemaClassInfo* info : scope->classes) {
        if (std::strcmp(info->name, class_name) == 0) {
            return info;
        }
    }
    return nullptr;
}

bool SimSchemaSystem::GetSizeAndAlignment(void* self, std::int32_t* size, std::uint8_t* alignment) {
    static_assert(std::is_standard_layout_v<TypeObject>);
    auto* type = reinterpret_cast<TypeObject*>(self);
    if (size != nullptr) {
        *size = type->size;
    }
    if (alignment != nullptr) {
        *alignment = type->alignment;
    }
    return type->size > 0;
}

}  // namespace vorelix::sim::engine
