// The simulated engine as the plug-in sees it: interfaces by version string whose virtual
// tables lie in the generated images, schemasystem.dll's own CreateInterface, and a Schema on
// which the whole player field table resolves.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "sdk/game_abi.h"
#include "sdk/metamod.h"
#include "sdk/schema_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/host_api.h"

namespace vorelix::sim::engine {
namespace {

constexpr const char* kVersions[] = {
    "VEngineCvar007",
    "Source2EngineToServer001",
    "Source2Server001",
    "GameResourceServiceServerV001",
    "SchemaSystem_001",
    "NetworkServerService_001",
    "Source2GameClients001",
    "GameEventSystemServerV001",
    "NetworkMessagesVersion001",
};

bool InsideAnyImage(const SimEngine& engine, const void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    for (const char* module : {"server.dll", "engine2.dll", "tier0.dll", "schemasystem.dll"}) {
        const sim::game::MappedImage& image = engine.Image(module);
        if (value >= image.Base() && value < image.Base() + image.Size()) {
            return true;
        }
    }
    return false;
}

void* SchemaFromExport(const SimEngine& engine, const char* name, int* return_code) {
    const auto create = reinterpret_cast<sdk::CreateInterfaceFn>(
        engine.Image("schemasystem.dll").Export("CreateInterface"));
    *return_code = 1;
    return create(name, return_code);
}

TEST(SimEngine, InterfacesAreImageObjectsServedByTheirFactories) {
    SimEngine engine;
    sim::host::HostApi host;
    engine.Install(host);
    const sdk::CreateInterfaceFn engineFactory = host.GetEngineFactory(true);
    const sdk::CreateInterfaceFn serverFactory = host.GetServerFactory(true);
    for (const char* version : kVersions) {
        void* object = engine.Interface(version);
        ASSERT_NE(object, nullptr) << version;
        EXPECT_TRUE(InsideAnyImage(engine, *static_cast<void**>(object))) << version;
        const std::string_view factory = SimEngine::FactoryOf(version);
        int code = 1;
        if (factory == "schemasystem") {
            EXPECT_EQ(SchemaFromExport(engine, version, &code), object);
            EXPECT_EQ(engineFactory(version, nullptr), nullptr);
        } else {
            EXPECT_EQ((factory == "engine" ? engineFactory : serverFactory)(version, &code), object)
                << version;
        }
        EXPECT_EQ(code, 0) << version;
    }
    // The two objects the native runtime binds modules by are the images' own globals.
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(engine.Interface("Source2Server001")),
              engine.Image("server.dll").Base());
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(engine.Interface("Source2EngineToServer001")),
              engine.Image("engine2.dll").Base());
}

TEST(SimEngine, RemovedInterfacesAreAnsweredByNoOne) {
    SimEngineOptions options;
    options.removedInterfaces = {"Source2GameClients001", "SchemaSystem_001"};
    SimEngine engine(std::move(options));
    sim::host::HostApi host;
    engine.Install(host);
    int code = 0;
    EXPECT_EQ(host.GetServerFactory(true)("Source2GameClients001", &code), nullptr);
    EXPECT_EQ(SchemaFromExport(engine, "SchemaSystem_001", &code), nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_NE(host.GetServerFactory(true)("Source2Server001", &code), nullptr);
}

TEST(SimEngine, SchemaScopesByModuleName) {
    SimEngine engine;
    void* system = engine.Interface("SchemaSystem_001");
    namespace slot = sdk::schema_system_slot;
    const auto scopeOf = [&](const char* module) {
        return sdk::CallVirtual<void*>(system, slot::kFindTypeScopeForModule, module);
    };
    const auto nameOf = [](void* scope) {
        return std::string(static_cast<sdk::SchemaTypeScope*>(scope)->moduleName);
    };
    ASSERT_NE(scopeOf("server.dll"), nullptr);
    EXPECT_EQ(scopeOf("server"), scopeOf("server.dll"));
    EXPECT_EQ(nameOf(scopeOf("server")), "server.dll");
    ASSERT_NE(scopeOf("engine2"), nullptr);
    EXPECT_EQ(nameOf(scopeOf("engine2")), "engine2.dll");
    EXPECT_EQ(scopeOf("client.dll"), nullptr);
    EXPECT_EQ(scopeOf(""), nullptr);
    void* global = sdk::CallVirtual<void*>(system, slot::kGlobalTypeScope);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(nameOf(global), "");
    EXPECT_EQ(vorelix::engine::FindServerTypeScope(system), scopeOf("server.dll"));
    // Classes live in their module's scope only.
    EXPECT_EQ(sdk::CallVirtual<sdk::SchemaClassInfo*>(
                  global, sdk::schema_type_scope_slot::kFindDeclaredClass, "CBaseEntity"),
              nullptr);
}

TEST(SimEngine, PlayerTableResolvesCompletelyAtTheTableOffsets) {
    SimEngineOptions options;
    SchemaTable table = options.schema;
    SimEngine engine(std::move(options));
    vorelix::engine::PlayerSchema schema = vorelix::engine::PlayerSchema::Build();
    std::string error;
    ASSERT_TRUE(schema.Resolve(
        vorelix::engine::FindServerTypeScope(engine.Interface("SchemaSystem_001")), error))
        << error;
    EXPECT_TRUE(schema.IsComplete());
    for (const vorelix::engine::PlayerSchemaEntry& entry : schema.Entries()) {
        EXPECT_TRUE(entry.resolved) << entry.className << "::" << entry.fieldName;
        const auto* row = table.FindField(entry.className, entry.fieldName);
        ASSERT_NE(row, nullptr) << entry.className << "::" << entry.fieldName;
        EXPECT_EQ(entry.offset, row->offset) << entry.className << "::" << entry.fieldName;
    }
    EXPECT_EQ(schema.PawnComponentChainOffset(),
              const_cast<SchemaTable&>(table)
                  .FindField("CPlayerPawnComponent", "__m_pChainEntity")
                  ->offset);
}

TEST(SchemaTable, FieldsFitTheirClassesAndEditsReportUnknownNames) {
    SchemaTable table = SchemaTable::Default();
    for (const SchemaFieldRow& field : table.fields) {
        const SchemaClassRow* owner = table.FindClass(field.className);
        ASSERT_NE(owner, nullptr) << field.className;
        EXPECT_EQ(field.offset % field.alignment, 0) << field.fieldName;
        EXPECT_LE(field.offset + field.size, owner->size) << field.fieldName;
    }
    EXPECT_FALSE(table.RemoveField("CBaseEntity", "m_nope"));
    EXPECT_FALSE(table.SetFieldSize("CNope", "m_iHealth", 4));
    EXPECT_FALSE(table.RemoveClass("CNope"));
    ASSERT_TRUE(table.RemoveClass("CBaseEntity"));
    EXPECT_EQ(table.FindField("CBaseEntity", "m_iHealth"), nullptr);
}

TEST(SimEngine, GameDirectoryExportAnswersTheGameFolder) {
    SimEngine engine;
    using GameDirectoryFn = const char*(VORELIX_GAME_CALL*)();
    const auto directory = reinterpret_cast<GameDirectoryFn>(
        engine.Image("tier0.dll").Export("Plat_GetGameDirectory"));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(directory()), engine.GameFolder().string());
}

// A refused second engine leaves the running one serving; the engine takes its images and its
// game folder along, and the next one's imports serve the next one.
TEST(SimEngine, RunsOneAtATimeAndLeavesNothingBehind) {
    using GameDirectoryFn = const char*(VORELIX_GAME_CALL*)();
    std::filesystem::path firstFolder;
    {
        SimEngine first;
        firstFolder = first.GameFolder();
        EXPECT_THROW(SimEngine{}, std::runtime_error);
        const auto directory = reinterpret_cast<GameDirectoryFn>(
            first.Image("tier0.dll").Export("Plat_GetGameDirectory"));
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(std::string(directory()), firstFolder.string());
        EXPECT_TRUE(std::filesystem::exists(firstFolder));
    }
    EXPECT_FALSE(std::filesystem::exists(firstFolder));

    SimEngine next;
    EXPECT_NE(next.GameFolder(), firstFolder);
    const auto directory =
        reinterpret_cast<GameDirectoryFn>(next.Image("tier0.dll").Export("Plat_GetGameDirectory"));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(directory()), next.GameFolder().string());
    int returnCode = 1;
    EXPECT_EQ(SchemaFromExport(next, "SchemaSystem_001", &returnCode),
              next.Interface("SchemaSystem_001"));
    EXPECT_EQ(returnCode, 0);
}

}  // namespace
}  // namespace vorelix::sim::engine
