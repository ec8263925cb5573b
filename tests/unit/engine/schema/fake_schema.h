#pragma once
// A fake Schema system laid out as sdk/schema_system.h declares it: a type scope of classes
// with fields, types and base classes, and a schema system that answers scope look-ups. Objects
// keep stable addresses for the fixture's life.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/schema_system.h"

namespace vorelix::testing {

class FakeSchema {
  public:
    FakeSchema() {
        scope_.scope.vtable = kScopeTable;
        scope_.owner = this;
        system_.vtable = kSystemTable;
        system_.owner = this;
    }
    FakeSchema(const FakeSchema&) = delete;
    FakeSchema& operator=(const FakeSchema&) = delete;

    sdk::SchemaClassInfo& AddClass(std::string_view name, std::int32_t size) {
        sdk::SchemaClassInfo& info = classes_.emplace_back();
        info.name = Keep(name);
        info.size = size;
        fields_.emplace_back();
        bases_.emplace_back();
        info.fields = nullptr;
        return info;
    }

    sdk::SchemaClassInfo* Find(std::string_view name) {
        for (auto& info : classes_) {
            if (name == info.name) {
                return &info;
            }
        }
        return nullptr;
    }

    // A field of a plain type `typeSize` bytes long (0: the type has no known size), or of
    // the declared class `declared`.
    sdk::SchemaClassField& AddField(sdk::SchemaClassInfo& info, std::string_view name,
                                    std::int32_t offset, std::int32_t type_size,
                                    sdk::SchemaClassInfo* declared = nullptr) {
        FakeType& type = types_.emplace_back();
        type.type.vtable = kTypeTable;
        type.type.category = declared != nullptr ? sdk::kSchemaTypeCategoryDeclaredClass : 1;
        type.type.declaredClass = declared;
        type.size = type_size;
        std::vector<sdk::SchemaClassField>& list = fields_[IndexOf(info)];
        list.push_back({Keep(name), &type.type, offset});
        info.fields = list.data();
        info.fieldCount = static_cast<std::uint16_t>(list.size());
        return list.back();
    }

    void AddBase(sdk::SchemaClassInfo& info, sdk::SchemaClassInfo& base) {
        std::vector<sdk::SchemaBaseClass>& list = bases_[IndexOf(info)];
        list.push_back({0, &base});
        info.baseClasses = list.data();
        info.baseClassCount = static_cast<std::uint8_t>(list.size());
    }

    void* Scope() { return &scope_.scope; }
    void* System() { return &system_; }

    // What the schema system answers: the module scopes by name ("" for none), the global one.
    std::vector<std::string> moduleScopes;
    std::vector<std::string> scopeQueries;

  private:
    struct FakeType {
        sdk::SchemaType type;
        std::int32_t size = 0;
    };
    struct ScopeObject {
        sdk::SchemaTypeScope scope;
        FakeSchema* owner = nullptr;
    };
    struct SystemObject {
        const void* const* vtable = nullptr;
        FakeSchema* owner = nullptr;
    };
    struct GlobalScope {
        sdk::SchemaTypeScope scope;
    };

    static sdk::SchemaClassInfo* VORELIX_GAME_CALL FindClass(void* self, const char* name) {
        return static_cast<ScopeObject*>(self)->owner->Find(name);
    }
    static bool VORELIX_GAME_CALL SizeOf(void* self, std::int32_t* size, std::uint8_t* align) {
        const auto* type = static_cast<FakeType*>(self);
        *size = type->size;
        *align = 1;
        return type->size != 0;
    }
    static void* VORELIX_GAME_CALL FindScope(void* self, const char* module) {
        FakeSchema* owner = static_cast<SystemObject*>(self)->owner;
        owner->scopeQueries.emplace_back(module);
        for (const auto& name : owner->moduleScopes) {
            if (name == module) {
                return owner->Scope();
            }
        }
        return nullptr;
    }
    static void* VORELIX_GAME_CALL GlobalScopeOf(void* self) {
        FakeSchema* owner = static_cast<SystemObject*>(self)->owner;
        owner->scopeQueries.emplace_back("<global>");
        return &owner->global_.scope;
    }

    static inline const void* const kScopeTable[4] = {nullptr, nullptr,
                                                      reinterpret_cast<const void*>(&FindClass)};
    static inline const void* const kTypeTable[4] = {nullptr, nullptr, nullptr,
                                                     reinterpret_cast<const void*>(&SizeOf)};
    static inline const void* const kSystemTable[14] = {
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, reinterpret_cast<const void*>(&GlobalScopeOf),
        nullptr, reinterpret_cast<const void*>(&FindScope)};

    std::size_t IndexOf(const sdk::SchemaClassInfo& info) const {
        for (std::size_t i = 0; i < classes_.size(); ++i) {
            if (&classes_[i] == &info) {
                return i;
            }
        }
        return 0;
    }
    const char* Keep(std::string_view text) { return names_.emplace_back(text).c_str(); }

    std::deque<std::string> names_;
    std::deque<sdk::SchemaClassInfo> classes_;
    std::deque<std::vector<sdk::SchemaClassField>> fields_;
    std::deque<std::vector<sdk::SchemaBaseClass>> bases_;
    std::deque<FakeType> types_;
    ScopeObject scope_;
    SystemObject system_;
    GlobalScope global_;
};

}  // namespace vorelix::testing
