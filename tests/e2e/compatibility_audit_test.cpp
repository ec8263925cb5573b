// The compatibility audit end to end on the real plug-in: with the link's configuration turning
// it on, each map start hands "bot_add_ct" to the server 2 s later (a CT bot joins) and writes
// compat-audit-runtime.json beside vorelix-bridge.json 10 s later; off, nothing of it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "json/json_value.h"
#include "os/file_write.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {
namespace {

// A port nothing listens on: the link never connects, readiness does not wait for it.
constexpr std::uint16_t kAuditClosedPort = 1;
constexpr std::int32_t kFramesPerSecond = 64;
constexpr char kWrittenLine[] = "[VORELIX] compatibility audit runtime snapshot written.";

// The configuration with the audit switched on or off (the last member of the desk's file).
std::string AuditConfig(bool on) {
    std::string text = BridgeConfig(kAuditClosedPort);
    if (on) {
        const std::string off = "\"compatibilityAudit\": false";
        text.replace(text.find(off), off.size(), "\"compatibilityAudit\": true");
    }
    return text;
}

class CompatibilityAuditTest : public InstalledPluginTest {
  protected:
    void Boot(bool audit_on) {
        WriteConfig(AuditConfig(audit_on));
        LoadOrFail();
        ASSERT_TRUE(Host().AllPluginsLoaded());
    }
    std::filesystem::path Snapshot() const {
        return Install().ConfigPath().parent_path() / "compat-audit-runtime.json";
    }
    void Frames(std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
            Loop().Step();
        }
    }
    std::size_t BotAddCommands() {
        const auto& commands = engine_.Console().Commands();
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(),
                          [](const std::string& line) { return line.starts_with("bot_add_ct"); }));
    }
    std::size_t BotCount() {
        std::size_t bots = 0;
        for (std::int32_t slot = 0; slot < server::SimServer::kMaxClients; ++slot) {
            const server::SimClient* client = engine_.Server().Client(slot);
            bots += client != nullptr && client->bot ? 1 : 0;
        }
        return bots;
    }
    json::JsonValue ReadSnapshot() {
        std::string bytes;
        EXPECT_EQ(os::ReadRegularFile(Snapshot(), 1 << 20, bytes), os::FileReadResult::kRead);
        json::JsonValue tree;
        std::string error;
        EXPECT_TRUE(json::JsonValue::Parse(bytes, tree, error)) << error;
        return tree;
    }
};

TEST_F(CompatibilityAuditTest, AddsACtBotAfterTwoSecondsAndWritesTheSnapshotAfterTen) {
    Boot(true);
    engine_.Server().StartMap("de_dust2");
    Frames(2 * kFramesPerSecond - 8);
    EXPECT_EQ(BotAddCommands(), 0u);
    Frames(16);
    EXPECT_EQ(BotAddCommands(), 1u);
    EXPECT_EQ(BotCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Snapshot()));

    Frames(8 * kFramesPerSecond + 8);
    ASSERT_TRUE(HasLine(kWrittenLine));
    EXPECT_FALSE(std::filesystem::exists(os::PendingPathFor(Snapshot(), ".tmp")));
    const json::JsonValue tree = ReadSnapshot();
    EXPECT_EQ(*tree.FindMember("auditType")->AsString(), "native-compatibility-runtime-snapshot");
    EXPECT_EQ(*tree.FindMember("map")->AsString(), "de_dust2");
    const json::JsonValue* fixture = tree.FindMember("auditFixture");
    ASSERT_NE(fixture, nullptr);
    EXPECT_TRUE(fixture->FindMember("botCommandAccepted")->boolean);
    // The bot's spawn passed the read-only player probe.
    EXPECT_TRUE(fixture->FindMember("livePlayerObserved")->boolean);

    const json::JsonValue* compat = tree.FindMember("compat");
    ASSERT_NE(compat, nullptr);
    EXPECT_EQ(*compat->FindMember("loadDecision")->AsString(), "allow");
    const json::JsonValue* interfaces = compat->FindMember("interfaces");
    ASSERT_NE(interfaces, nullptr);
    ASSERT_EQ(interfaces->items.size(), 9u);
    EXPECT_EQ(*interfaces->items[2].FindMember("version")->AsString(), "Source2Server001");
    EXPECT_TRUE(interfaces->items[8].FindMember("resolved")->boolean);
    const json::JsonValue* resolvers = compat->FindMember("resolvers");
    ASSERT_NE(resolvers, nullptr);
    ASSERT_EQ(resolvers->items.size(), 15u);
    const std::string_view ids[] = {
        "core.game_event_manager.global",
        "server.legacy_game_event_listener",
        "server.CBaseEntity.Teleport",
        "server.CCSPlayer_ItemServices.RemoveWeapons",
        "server.CCSPlayer_ItemServices.GiveNamedItem",
        "server.CCSPlayer_WeaponServices.DropWeapon",
        "server.CCSPlayer_WeaponServices.SelectWeapon",
        "server.UTIL.CreateEntityByName",
        "server.CBaseEntity.DispatchSpawn",
        "server.UTIL.Remove",
        "server.CEntityIOOutput.FireOutputInternal",
        "server.TraceShape",
        "server.CPlayer_MovementServices.RunCommand",
        "tier0.LoadKV3.CKV3Arena.Buffer",
        "tier0.LoadKV3FromFile.CKV3Arena",
    };
    for (std::size_t i = 0; i < 15; ++i) {
        const json::JsonValue& row = resolvers->items[i];
        EXPECT_EQ(*row.FindMember("id")->AsString(), ids[i]);
        // On the audited build every binder found its build; nothing failed.
        EXPECT_TRUE(row.FindMember("verifiedBuildMatched")->boolean) << ids[i];
        EXPECT_EQ(*row.FindMember("errorCode")->AsInteger(), 0) << ids[i];
    }
    EXPECT_EQ(*resolvers->items[7].FindMember("status")->AsString(), "resolved");
    EXPECT_EQ(*resolvers->items[7].FindMember("matchCount")->AsInteger(), 1);
    const json::JsonValue* capabilities = compat->FindMember("capabilities");
    ASSERT_NE(capabilities, nullptr);
    ASSERT_EQ(capabilities->items.size(), 21u);
    EXPECT_EQ(*capabilities->items[0].FindMember("name")->AsString(), "core.engine_interfaces");
}

// A folder where the temporary file goes: it cannot be created, which is said in its own words,
// and the earlier snapshot and the folder stay as they were.
TEST_F(CompatibilityAuditTest, ATemporaryFileThatCannotBeCreatedIsReportedAndTheSnapshotStays) {
    Boot(true);
    const std::filesystem::path tmp = os::PendingPathFor(Snapshot(), ".tmp");
    std::filesystem::create_directories(tmp / "inside");
    std::string error;
    ASSERT_EQ(os::WriteFileThrough(Snapshot(), "earlier", os::FileMove::kReplace, error),
              os::FileWriteResult::kWritten)
        << error;
    engine_.Server().StartMap("de_dust2");
    Frames(10 * kFramesPerSecond + 8);
    const std::vector<std::string> expected = {
        "[VORELIX] compatibility audit report could not be opened."};
    EXPECT_EQ(LinesStartingWith("[VORELIX] compatibility audit report"), expected);
    EXPECT_FALSE(HasLine(kWrittenLine));
    std::string bytes;
    EXPECT_EQ(os::ReadRegularFile(Snapshot(), 64, bytes), os::FileReadResult::kRead);
    EXPECT_EQ(bytes, "earlier");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "inside"));
}

TEST_F(CompatibilityAuditTest, SwitchedOffNothingIsScheduledAndNoFileAppears) {
    Boot(false);
    engine_.Server().StartMap("de_dust2");
    Frames(12 * kFramesPerSecond);
    EXPECT_EQ(BotAddCommands(), 0u);
    EXPECT_EQ(BotCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Snapshot()));
    EXPECT_TRUE(LinesStartingWith("[VORELIX] compatibility audit").empty());
}

TEST_F(CompatibilityAuditTest, AMapChangeInsideTheTenSecondsLeavesOneSnapshotForTheSecondMap) {
    Boot(true);
    engine_.Server().StartMap("de_dust2");
    Frames(5 * kFramesPerSecond);
    engine_.Server().EndMap();
    engine_.Server().StartMap("de_mirage");
    Frames(11 * kFramesPerSecond);
    const std::vector<std::string> lines = LinesStartingWith(kWrittenLine);
    EXPECT_EQ(lines.size(), 1u);
    const json::JsonValue tree = ReadSnapshot();
    EXPECT_EQ(*tree.FindMember("map")->AsString(), "de_mirage");
    // Level init and end each move the generation: the second map runs at 3.
    EXPECT_EQ(*tree.FindMember("mapGeneration")->AsInteger(), 3);
}

}  // namespace
}  // namespace vorelix::sim::testing
