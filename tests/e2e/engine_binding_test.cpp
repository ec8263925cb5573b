// Load on the simulated engine: the interfaces it binds by version string, the native runtime
// beside the plug-in and the Schema fields of the player table, with what each missing piece
// does to Load; a missing field of the bot glow's table only costs the glow, with its warning.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"

namespace vorelix::sim::testing {
namespace {

using Words = StatusBlockSnapshot;

struct LoadOutcome {
    bool loaded = false;
    std::string error;
    std::uint64_t statusCode = 0;
    std::uint64_t state = 0;
    std::vector<std::string> lines;
    std::vector<CapabilityView> capabilities;
};

// `prepare` sets up the installed plug-in as a vorelix_sim option would, before Load.
LoadOutcome LoadOn(sim::engine::SimEngineOptions options,
                   const std::function<void(InstalledPlugin&)>& prepare = {}) {
    InstalledPluginOptions installed;
    installed.engine = std::move(options);
    InstalledPlugin plugin(std::move(installed));
    LoadOutcome outcome;
    if (!plugin.Opened()) {
        ADD_FAILURE() << plugin.OpenError();
        return outcome;
    }
    if (prepare) {
        prepare(plugin);
    }
    PluginHost& host = plugin.Host();
    outcome.loaded = host.Load(false, outcome.error);
    const StatusBlockSnapshot block = plugin.Block();
    outcome.statusCode = block.words[Words::kLastStatusCode];
    outcome.state = block.words[Words::kLifecycleState];
    outcome.lines = plugin.Lines();
    std::string error;
    EXPECT_TRUE(host.ReadCapabilities(&outcome.capabilities, error)) << error;
    if (outcome.loaded) {
        EXPECT_TRUE(host.Unload(error)) << error;
    }
    return outcome;
}

const CapabilityView* Capability(const LoadOutcome& outcome, const std::string& name) {
    const auto it = std::find_if(outcome.capabilities.begin(), outcome.capabilities.end(),
                                 [&](const CapabilityView& r) { return r.name == name; });
    return it != outcome.capabilities.end() ? &*it : nullptr;
}

TEST(EngineBinding, LoadSucceedsOnTheSimulatedEngine) {
    for (const char* optional : {"", "NetworkMessagesVersion001", "GameEventSystemServerV001"}) {
        sim::engine::SimEngineOptions options;
        if (*optional != '\0') {
            options.removedInterfaces.insert(optional);
        }
        const LoadOutcome outcome = LoadOn(std::move(options));
        EXPECT_TRUE(outcome.loaded) << optional << ": " << outcome.error;
        EXPECT_EQ(outcome.state, 2u) << optional;
        ASSERT_FALSE(outcome.lines.empty());
        EXPECT_EQ(outcome.lines.back(), kLoadedLine);
        const CapabilityView* interfaces = Capability(outcome, "core.engine_interfaces");
        ASSERT_NE(interfaces, nullptr);
        EXPECT_EQ(interfaces->state, 1u) << optional;
    }
}

TEST(EngineBinding, RequiredInterfaceMissingFailsLoadWithItsName) {
    using Factory = HostApi::Factory;
    struct Case {
        const char* version;  // removed from the engine, or empty
        std::optional<Factory> nullFactory;
        const char* text;
    };
    const Case cases[] = {
        {"Source2GameClients001",
         {},
         "Required interface missing: IServerGameClients (Source2GameClients001)"},
        {"VEngineCvar007", {}, "Required interface missing: ICvar (VEngineCvar007)"},
        {"SchemaSystem_001", {}, "Required interface missing: ISchemaSystem (SchemaSystem_001)"},
        {"Source2Server001", {}, "Required interface missing: IServerGameDLL (Source2Server001)"},
        // vorelix_sim --null-factory engine|server
        {"", Factory::kEngine, "Metamod returned a null Engine or Server interface factory."},
        {"", Factory::kServer, "Metamod returned a null Engine or Server interface factory."},
    };
    for (const Case& c : cases) {
        sim::engine::SimEngineOptions options;
        if (*c.version != '\0') {
            options.removedInterfaces.insert(c.version);
        }
        const LoadOutcome outcome = LoadOn(std::move(options), [&](InstalledPlugin& plugin) {
            if (c.nullFactory) {
                plugin.Host().Api().WithholdFactory(*c.nullFactory);
            }
        });
        EXPECT_FALSE(outcome.loaded) << c.version;
        EXPECT_EQ(outcome.error, c.text);
        EXPECT_EQ(outcome.state, 5u) << c.version;
        EXPECT_EQ(outcome.statusCode, 1201u) << c.version;
        const CapabilityView* interfaces = Capability(outcome, "core.engine_interfaces");
        ASSERT_NE(interfaces, nullptr);
        EXPECT_EQ(interfaces->state, 2u);
        EXPECT_EQ(interfaces->errorCode, 1201u);
    }
}

TEST(EngineBinding, BrokenSchemaFieldFailsLoadWithCode1601) {
    using Edit = std::function<bool(sim::engine::SimEngineOptions&)>;
    struct Case {
        Edit edit;
        const char* text;
    };
    const Case cases[] = {
        {[](auto& o) { return o.schema.RemoveField("CCSPlayerController", "m_hPlayerPawn"); },
         "Required Schema field is missing: CCSPlayerController::m_hPlayerPawn"},
        {[](auto& o) { return o.schema.RemoveField("CPlayerPawnComponent", "__m_pChainEntity"); },
         "Required Schema field is missing: CPlayerPawnComponent::__m_pChainEntity"},
        {[](auto& o) { return o.schema.RemoveClass("CBodyComponent"); },
         "Schema class is missing or invalid: CBodyComponent"},
        {[](auto& o) { return o.schema.SetFieldSize("CBaseEntity", "m_iHealth", 8); },
         "Schema field size changed: CBaseEntity::m_iHealth"},
        {[](auto& o) {
             return o.schema.SetFieldOffset("CBaseEntity", "m_iHealth",
                                            o.schema.FindClass("CBaseEntity")->size);
         },
         "Schema field layout is invalid: CBaseEntity::m_iHealth"},
        // vorelix_sim --without-server-scope
        {[](auto& o) {
             o.serverTypeScope = false;
             return true;
         },
         "SchemaSystem_001 did not expose a Server type scope."},
    };
    for (const Case& c : cases) {
        sim::engine::SimEngineOptions options;
        ASSERT_TRUE(c.edit(options)) << c.text;
        const LoadOutcome outcome = LoadOn(std::move(options));
        EXPECT_FALSE(outcome.loaded) << c.text;
        EXPECT_EQ(outcome.error, c.text);
        EXPECT_EQ(outcome.state, 5u);
        EXPECT_EQ(outcome.statusCode, 1601u) << c.text;
        const CapabilityView* schema = Capability(outcome, "core.entity_schema");
        ASSERT_NE(schema, nullptr);
        EXPECT_EQ(schema->state, 2u);
        EXPECT_EQ(schema->errorCode, 1601u);
    }
}

TEST(EngineBinding, OptionalSchemaFieldMissingStillLoads) {
    sim::engine::SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CCSPlayerPawn", "m_ArmorValue"));
    const LoadOutcome outcome = LoadOn(std::move(options));
    EXPECT_TRUE(outcome.loaded) << outcome.error;
}

TEST(EngineBinding, AMissingGlowFieldStillLoadsAndPrintsTheGlowWarningOnce) {
    constexpr std::string_view kWarning =
        "[VORELIX] training Bot glow warning event=schema-failed detail=Training Bot glow Schema "
        "field is missing: CGlowProperty::m_bGlowing activeGlows=0";
    for (const bool withField : {true, false}) {
        sim::engine::SimEngineOptions options;
        // vorelix_sim --without-field CGlowProperty::m_bGlowing
        if (!withField) {
            ASSERT_TRUE(options.schema.RemoveField("CGlowProperty", "m_bGlowing"));
        }
        const LoadOutcome outcome = LoadOn(std::move(options));
        EXPECT_TRUE(outcome.loaded) << outcome.error;
        EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(), kWarning),
                  withField ? 0 : 1);
    }
}

TEST(EngineBinding, MissingNativeRuntimeFailsLoadWithCode1202) {
    // The plug-in alone in its installed folder: its sibling library is not beside it.
    const LoadOutcome outcome = LoadOn({}, [](InstalledPlugin& plugin) {
        EXPECT_TRUE(std::filesystem::remove(plugin.Install().PluginPath().parent_path() /
                                            PluginInstall::kRuntimeFileName));
    });
    EXPECT_FALSE(outcome.loaded);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(outcome.state, 5u);
    EXPECT_EQ(outcome.statusCode, 1202u);
}

TEST(EngineBinding, WithoutAnEngineTheFirstRequiredInterfaceIsNamed) {
    // No engine installed: the host's factories answer nothing, but they exist, so every
    // required interface is missing and the first one is named.
    std::string error;
    auto host = PluginHost::Open(VORELIX_MM_PATH, error);
    ASSERT_NE(host, nullptr) << error;
    EXPECT_FALSE(host->Load(false, error));
    EXPECT_EQ(error, "Required interface missing: ICvar (VEngineCvar007)");
}

}  // namespace
}  // namespace vorelix::sim::testing
