// Every player's input end to end on the real plug-in: the first spawned player installs both
// RunCommand detours, the structural probe passes on changing commands, broken commands fail the
// capability closed while the game still runs each of them, the install probe refuses a build
// whose observers share the player's RunCommand, an unaudited server.dll keeps its Load code
// whatever spawns, a pawn without movement services defers the install to a later 64th frame,
// and Unload leaves both slots as generated.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/engine/schema_table.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint16_t kClosedPort = 1;
constexpr std::size_t kRunCommandSlot = 25;
constexpr char kInstalledLine[] = "[VORELIX] movement RunCommand hooks installed.";
constexpr char kDeferredLine[] =
    "[VORELIX] movement RunCommand hook deferred: m_pMovementServices is not ready yet.";
constexpr char kPassedPrefix[] = "[VORELIX] movement/UserCmd structural probe passed: ";
constexpr char kProbeFailedPrefix[] = "[VORELIX] movement/UserCmd structural probe failed closed: ";
constexpr char kHookFailedPrefix[] = "[VORELIX] movement RunCommand hook failed closed: ";
constexpr char kSpawnScript[] = "map de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\n";
constexpr std::uint8_t kStateReady = 3;
constexpr std::uint8_t kStateFailed = 5;

// Slot 25 of both movement-services classes, as the game's tables hold it now.
std::vector<const void*> RunCommandSlots(sim::engine::SimEngine& engine) {
    std::vector<const void*> slots;
    for (const char* name : {"CCSPlayer_MovementServices", "CCSObserver_MovementServices"}) {
        const void* const* table = engine.EntityTable(name);
        slots.push_back(table != nullptr ? table[kRunCommandSlot] : nullptr);
    }
    return slots;
}

// The first bytes of each function, where an inline hook puts its jump.
std::vector<std::string> Entries(const std::vector<const void*>& functions) {
    std::vector<std::string> entries;
    for (const void* function : functions) {
        const auto* bytes = static_cast<const char*>(function);
        entries.emplace_back(bytes, bytes + 16);
    }
    return entries;
}

// vorelix_sim's script commands on the plug-in, one runner for a whole test (its end unloads
// the plug-in).
class Console {
  public:
    explicit Console(InstalledPlugin& plugin)
        : runner_({plugin.Host(), plugin.Engine(), nullptr}, out_,
                  ScriptRunner::Pacing::kAsFastAsPossible) {}
    void Run(std::string_view script) {
        std::istringstream in{std::string(script)};
        ASSERT_TRUE(runner_.Run(in)) << out_.str();
    }

  private:
    std::ostringstream out_;
    ScriptRunner runner_;
};

void Boot(InstalledPlugin& plugin) {
    plugin.WriteConfig(BridgeConfig(kClosedPort));
    plugin.LoadOrFail();
    ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
}

class UserCommandsTest : public InstalledPluginTest {
  protected:
    void Unload() {
        std::string error;
        ASSERT_TRUE(host_->Unload(error)) << error;
    }
};

TEST_F(UserCommandsTest, ASpawnInstallsTheHooksTheProbePassesAndUnloadRestoresTheSlots) {
    const std::vector<const void*> generated = RunCommandSlots(engine_);
    Boot(*this);
    Console console(*this);
    console.Run(kSpawnScript);
    EXPECT_EQ(LinesStartingWith(kInstalledLine), std::vector<std::string>{kInstalledLine});
    const std::vector<const void*> hooked = RunCommandSlots(engine_);
    EXPECT_NE(hooked[0], generated[0]);
    EXPECT_NE(hooked[1], generated[1]);

    // Commands count up every frame; one press and release changes the button words.
    console.Run("frames 4\nbuttons 0 20\nframes 4\nbuttons 0 0\nframes 4\n");
    const std::vector<std::string> passed = LinesStartingWith(kPassedPrefix);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].ends_with(" thread=load-thread.")) << passed[0];
    EXPECT_NE(passed[0].find("buttonTransitions="), std::string::npos) << passed[0];
    EXPECT_EQ(Capability("core.movement_usercmd").state, kCapabilityAvailable);
    EXPECT_EQ(State(), kStateReady);

    Unload();
    EXPECT_EQ(RunCommandSlots(engine_), generated);
}

TEST_F(UserCommandsTest, NullCommandsFailClosedWhileTheGameRunsEveryCommand) {
    const std::vector<const void*> generated = RunCommandSlots(engine_);
    Boot(*this);
    Console console(*this);
    console.Run(kSpawnScript);
    ASSERT_TRUE(HasLine(kInstalledLine));
    // The slots now hold the native runtime's stubs, each with a detour on its entry.
    const std::vector<const void*> stubs = RunCommandSlots(engine_);
    const std::vector<std::string> hookedEntries = Entries(stubs);
    const std::uint64_t before = engine_.Server().UserCommands().Received(0).count;
    console.Run("usercmd 0 null\nframes 20\n");

    const std::vector<std::string> failed = LinesStartingWith(kProbeFailedPrefix);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].ends_with(" last=null-usercmd; capability disabled.")) << failed[0];
    const CapabilityView record = Capability("core.movement_usercmd");
    EXPECT_EQ(record.state, kCapabilityUnavailable);
    EXPECT_EQ(record.errorCode, 1707u);
    EXPECT_EQ(State(), kStateFailed);
    EXPECT_EQ(Code(), 1707u);
    // Both detours are off the stubs (which stay the runtime's until it is released).
    EXPECT_EQ(RunCommandSlots(engine_), stubs);
    const std::vector<std::string> entries = Entries(stubs);
    EXPECT_NE(entries[0], hookedEntries[0]);
    EXPECT_NE(entries[1], hookedEntries[1]);
    // One command a frame, hooked or not, reached the game.
    const sim::server::RunCommandRecord received = engine_.Server().UserCommands().Received(0);
    EXPECT_EQ(received.count - before, 20u);
    EXPECT_TRUE(received.nullCommand);

    // Final for the Load: no retry, no second line, whatever spawns.
    console.Run("connect Bob\nteam 1 t\nspawn 1\nframes 130\n");
    EXPECT_EQ(LinesStartingWith(kProbeFailedPrefix).size(), 1u);
    EXPECT_TRUE(LinesStartingWith(kHookFailedPrefix).empty());
    EXPECT_EQ(LinesStartingWith(kInstalledLine).size(), 1u);

    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(RunCommandSlots(engine_), generated);
}

// The install probe and Load's gate: each build the plug-in must not hook keeps no detour and
// ends with its code; only the install probe's refusal fails the status block.
TEST(UserCommandBuilds, EachRefusedBuildKeepsNoHookAndItsCode) {
    struct Case {
        const char* what;
        bool sharedObserver;
        const char* unauditedModule;
        std::uint64_t code;
        std::uint8_t state;
        std::vector<std::string> lines;  // "[VORELIX] Movement/..." and "... hook ..." lines
    };
    const Case cases[] = {
        {"observers share the player's RunCommand",
         true,
         "",
         1705,
         kStateFailed,
         {"[VORELIX] movement RunCommand hook failed closed: CCSObserver_MovementServices::"
          "RunCommand does not match a distinct audited concrete target."}},
        // The spawn would find an unprepared service: Load's 1703 stays and the core stays
        // healthy.
        {"server.dll is not the audited build",
         false,
         "server.dll",
         1703,
         kStateReady,
         {"[VORELIX] Movement/UserCmd capability unavailable: RunCommand hook is blocked because "
          "server.dll has not been audited for this fixed vtable descriptor."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        options.engine.sharedObserverRunCommand = c.sharedObserver;
        options.engine.unauditedModule = c.unauditedModule;
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        const std::vector<const void*> generated = RunCommandSlots(plugin.Engine());
        Boot(plugin);
        Console console(plugin);
        console.Run(kSpawnScript);
        console.Run("connect Bob\nteam 1 t\nspawn 1\nframes 130\n");

        std::vector<std::string> lines = plugin.LinesStartingWith("[VORELIX] Movement/");
        for (const std::string& line : plugin.LinesStartingWith("[VORELIX] movement")) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        const CapabilityView record = plugin.Capability("core.movement_usercmd");
        EXPECT_EQ(record.state, kCapabilityUnavailable);
        EXPECT_EQ(record.errorCode, c.code);
        EXPECT_EQ(plugin.State(), c.state);
        if (c.state == kStateFailed) {
            EXPECT_EQ(plugin.Code(), c.code);
        } else {
            EXPECT_NE(plugin.Code(), 1705u);
        }
        EXPECT_EQ(RunCommandSlots(plugin.Engine()), generated);
    }
}

TEST_F(UserCommandsTest, APawnWithoutMovementServicesDefersToALater64thFrame) {
    Boot(*this);
    Console console(*this);
    console.Run("map de_dust2\nconnect Ann\nteam 0 ct\n");
    sim::engine::SchemaTable rows = sim::engine::SchemaTable::Default();
    const sim::engine::SchemaFieldRow* field =
        rows.FindField("CBasePlayerPawn", "m_pMovementServices");
    ASSERT_NE(field, nullptr);
    auto* pawn = static_cast<unsigned char*>(
        engine_.Entities().Find(engine_.Server().Players().Entities(0).pawn));
    ASSERT_NE(pawn, nullptr);
    void*& services = *reinterpret_cast<void**>(pawn + field->offset);
    void* const kept = services;
    services = nullptr;

    // A spawn brings a new pawn with its services: the game's player_spawn for this pawn,
    // whose services are missing, is fired as the game fires it.
    console.Run("event player_spawn userid=0\nframes 130\n");
    EXPECT_EQ(LinesStartingWith("[VORELIX] movement"), std::vector<std::string>{kDeferredLine});

    // Not on the next frame: on the next multiple of 64.
    services = kept;
    const std::uint64_t frame = engine_.Server().FrameCount();
    ASSERT_TRUE(StepUntilLine(kInstalledLine, 0));
    EXPECT_LE(engine_.Server().FrameCount() - frame, 64u);
    EXPECT_EQ(LinesStartingWith(kDeferredLine).size(), 1u);
    EXPECT_EQ(Capability("core.movement_usercmd").state, kCapabilityAvailable);
}

}  // namespace
}  // namespace vorelix::sim::testing
