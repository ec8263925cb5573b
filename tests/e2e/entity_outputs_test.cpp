// Entity outputs end to end on the real plug-in: a boot hooks FireOutputInternal and records
// core.entity_output available, an output fired with vorelix_sim's `output` (and the outputs
// its handling fires in turn) reaches the game unchanged through the hook, Unload leaves the
// function's bytes as generated, and the image options that break the pattern mark the
// capability unavailable with its line and code while the rest of the core still loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// A port nothing listens on: the link never connects, readiness does not wait for it.
constexpr std::uint16_t kOutputsLinkPort = 1;
constexpr char kOutputDescriptor[] = "server.CEntityIOOutput.FireOutputInternal";
constexpr std::size_t kOutputEntryBytes = 48;
constexpr char kOutputUnavailablePrefix[] = "[VORELIX] EntityOutput capability unavailable";

std::vector<std::uint8_t> OutputEntryBytes(sim::engine::SimEngine& engine) {
    const auto* entry = static_cast<const std::uint8_t*>(engine.EntityOutputs().Entry());
    return {entry, entry + kOutputEntryBytes};
}

class EntityOutputsTest : public InstalledPluginTest {
  protected:
    void Boot() {
        WriteConfig(BridgeConfig(kOutputsLinkPort));
        LoadOrFail();
        ASSERT_TRUE(host_->AllPluginsLoaded());
        ASSERT_EQ(State(), 3u);
    }
    std::string Run(std::string_view script) {
        std::string out;
        EXPECT_TRUE(RunScriptText(*this, script, out)) << out;
        return out;
    }
};

TEST_F(EntityOutputsTest, AnOutputReachesTheGameUnchangedThroughTheHookAndUnloadRestoresIt) {
    const std::vector<std::uint8_t> generated = OutputEntryBytes(engine_);
    Boot();
    EXPECT_TRUE(LinesStartingWith(kOutputUnavailablePrefix).empty());
    const CapabilityView record = Capability("core.entity_output");
    EXPECT_EQ(record.state, 1u);
    EXPECT_EQ(record.errorCode, 0u);
    EXPECT_NE(OutputEntryBytes(engine_), generated);

    std::string error;
    std::int32_t slot = -1;
    engine_.Server().StartMap("de_dust2");
    ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot, error)) << error;
    ASSERT_TRUE(engine_.Server().SetTeam(slot, 3, error)) << error;
    ASSERT_TRUE(engine_.Server().Spawn(slot, error)) << error;
    const sim::server::SimPlayerEntities ann = engine_.Server().Players().Entities(slot);
    void* const controller = engine_.Entities().Find(ann.controller);
    void* const pawn = engine_.Entities().Find(ann.pawn);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(pawn, nullptr);
    // The pawn's output fires the controller's in the game's handling: a chained output.
    engine_.EntityOutputs().Connect(pawn, "OnUser1", controller, "OnUser2");
    // The script's runner unloads the plug-in when it is done.
    const std::string out = Run("output " + std::to_string(ann.pawn) + " OnUser1 " +
                                std::to_string(ann.controller) + "\n");
    const std::string pawnHandle = std::to_string(ann.pawn);
    const std::string controllerHandle = std::to_string(ann.controller);
    EXPECT_NE(out.find("[sim] output handled: name=OnUser1 caller=" + pawnHandle +
                       " designer=player activator=" + controllerHandle + " depth=0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("[sim] output handled: name=OnUser2 caller=" + controllerHandle +
                 " designer=cs_player_controller activator=" + controllerHandle + " depth=1\n"),
        std::string::npos)
        << out;
    const std::vector<sim::server::HandledOutput>& handled = engine_.EntityOutputs().Handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].output, engine_.EntityOutputs().OutputOf(pawn, "OnUser1"));
    EXPECT_EQ(handled[0].caller, pawn);
    EXPECT_EQ(handled[0].activator, controller);
    EXPECT_EQ(handled[0].value, nullptr);
    EXPECT_EQ(handled[0].delay, 0.0F);
    EXPECT_EQ(handled[0].extra, nullptr);
    EXPECT_EQ(handled[1].caller, controller);

    EXPECT_FALSE(host_->IsLoaded());
    EXPECT_EQ(OutputEntryBytes(engine_), generated);
    // The game's outputs still run, unhooked.
    engine_.EntityOutputs().Fire(pawn, "OnUser1");
    EXPECT_EQ(engine_.EntityOutputs().Handled().size(), 4u);
}

TEST_F(EntityOutputsTest, OutputRefusesAHandleNoEntityHas) {
    Boot();
    std::ostringstream out;
    ScriptRunner runner({*host_, engine_, nullptr}, out, ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream in{"output 123456 OnUser1\n"};
    EXPECT_FALSE(runner.Run(in));
    EXPECT_NE(out.str().find("no entity has handle 123456."), std::string::npos) << out.str();
    EXPECT_TRUE(engine_.EntityOutputs().Handled().empty());
}

// A build whose FireOutputInternal has its pattern broken cannot run it: the command refuses
// instead of running into the broken byte.
TEST(EntityOutputsImageOptions, OutputRefusesWhenTheFunctionsPatternIsBroken) {
    InstalledPluginOptions options;
    options.engine.images.missingPattern = kOutputDescriptor;
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::ostringstream out;
    ScriptRunner runner({plugin.Host(), plugin.Engine(), nullptr}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream in{"connect Player\noutput 32769 OnUser1\n"};
    EXPECT_FALSE(runner.Run(in));
    EXPECT_NE(out.str().find("output cannot run: this build's FireOutputInternal has its pattern "
                             "broken."),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(plugin.Engine().EntityOutputs().Handled().empty());
}

// The image options that touch the pattern mark the capability unavailable with its code and
// line; an unaudited build still binds (the pattern decides). Load and readiness go on.
TEST(EntityOutputsImageOptions, OnlyThePatternDecidesWhetherTheHookBinds) {
    struct Case {
        const char* what;
        bool missing;
        bool duplicated;
        bool unaudited;
        std::uint64_t code;  // 0: available
        std::string line;
    };
    const std::string prefix = std::string(kOutputUnavailablePrefix) +
                               ": Compatibility pattern match count mismatch for " +
                               kOutputDescriptor + ": expected 1, got ";
    const Case cases[] = {
        {"pattern missing", true, false, false, 2805, prefix + "0."},
        {"pattern found twice", false, true, false, 2805, prefix + "2."},
        {"unaudited build", false, false, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        if (c.missing) {
            options.engine.images.missingPattern = kOutputDescriptor;
        }
        if (c.duplicated) {
            options.engine.images.duplicatedPattern = kOutputDescriptor;
        }
        if (c.unaudited) {
            options.engine.images.buildSalt = 0x5A17;
        }
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        const std::vector<std::uint8_t> generated = OutputEntryBytes(plugin.Engine());
        plugin.WriteConfig(BridgeConfig(kOutputsLinkPort));
        plugin.LoadOrFail();
        ASSERT_TRUE(plugin.Host().AllPluginsLoaded());
        EXPECT_EQ(plugin.State(), 3u);
        const std::vector<std::string> lines = plugin.LinesStartingWith(kOutputUnavailablePrefix);
        const CapabilityView record = plugin.Capability("core.entity_output");
        if (c.code == 0) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(record.state, 1u);
            EXPECT_NE(OutputEntryBytes(plugin.Engine()), generated);
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
            EXPECT_EQ(record.state, 2u);
            EXPECT_EQ(record.errorCode, c.code);
            EXPECT_EQ(OutputEntryBytes(plugin.Engine()), generated);
        }
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
        EXPECT_EQ(OutputEntryBytes(plugin.Engine()), generated);
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
