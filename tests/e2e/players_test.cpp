// The players end to end: vorelix_sim's player commands driving the simulated server's players
// and Steam, and the real plug-in's view of them read back through its diagnostics interface.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sdk/steam_api.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class PlayersTest : public InstalledPluginTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{*host_, engine_, nullptr},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    // Runs the script's lines, each of which must succeed.
    void Run(std::string_view script) {
        std::istringstream in{std::string(script)};
        ASSERT_TRUE(runner_->Run(in)) << out_.str();
    }
    // What `line` printed after its echo; `ok` whether it ran without a script error.
    std::string Printed(std::string_view line, bool ok = true) {
        out_.str("");
        EXPECT_EQ(runner_->RunLine(line, 1), ok) << line << " printed: " << out_.str();
        const std::string text = out_.str();
        const std::string echo = "[sim] > " + std::string(line) + "\n";
        EXPECT_TRUE(text.starts_with(echo)) << text;
        return text.starts_with(echo) ? text.substr(echo.size()) : text;
    }

    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;  // destroyed first: it unloads the plug-in
};

// Bad arguments are script errors that name the fault, and none of them reaches the game.
TEST_F(PlayersTest, BadArgumentsAreScriptErrorsAndChangeNothing) {
    Run("connect Ann\nconnect Bot01 bot\n");
    const std::size_t calls = engine_.Server().Calls().size();
    const struct {
        const char* line;
        const char* message;
    } rows[] = {
        {"team", "usage: team SLOT none|spec|t|ct."},
        {"team 0", "usage: team SLOT none|spec|t|ct."},
        {"team 0 t now", "usage: team SLOT none|spec|t|ct."},
        {"team first t", "team needs a slot number, not \"first\"."},
        {"team 0x1 t", "team needs a slot number, not \"0x1\"."},
        {"team 64 t", "slot 64 is out of range (0 to 63)."},
        {"team -1 ct", "slot -1 is out of range (0 to 63)."},
        {"team 99999999999 ct", "team needs a slot number, not \"99999999999\"."},
        {"team 5 ct", "no client is in slot 5."},
        {"team 0 terrorists", "team takes none, spec, t or ct, not \"terrorists\"."},
        {"team 0 CT", "team takes none, spec, t or ct, not \"CT\"."},
        {"team 0 3", "team takes none, spec, t or ct, not \"3\"."},
        {"spawn", "usage: spawn SLOT."},
        {"spawn 1x", "spawn needs a slot number, not \"1x\"."},
        {"spawn 64", "slot 64 is out of range (0 to 63)."},
        {"spawn 2", "no client is in slot 2."},
        {"kill 0 1", "usage: kill SLOT."},
        {"kill zero", "kill needs a slot number, not \"zero\"."},
        {"kill 63", "no client is in slot 63."},
        {"auth 0", "usage: auth SLOT CODE."},
        {"auth x 0", "auth needs a slot number, not \"x\"."},
        {"auth 70 0", "slot 70 is out of range (0 to 63)."},
        {"auth 3 0", "no client is in slot 3."},
        {"auth 0 ok", "auth needs a whole-number response code, not \"ok\"."},
        {"auth 0 4294967296", "auth needs a whole-number response code, not \"4294967296\"."},
        {"auth 1 0",
         "the client in slot 1 has no Steam id (a bot or an HLTV client): Steam answers only "
         "humans."},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine(row.line, 9)) << row.line;
        EXPECT_NE(out_.str().find(std::string("[sim] error: line 9: ") + row.message),
                  std::string::npos)
            << row.line << " printed: " << out_.str();
    }
    EXPECT_EQ(engine_.Server().Calls().size(), calls);
    EXPECT_FALSE(engine_.ServerSideClients().Authenticated(0));
}

// The commands act on the players' entities; what the game refuses is printed as its outcome,
// not as a script error, and changes nothing.
TEST_F(PlayersTest, TeamSpawnAndKillAndTheGamesRefusals) {
    Run("connect Ann\n");
    const struct {
        const char* line;
        const char* printed;
    } rows[] = {
        {"spawn 0", "[sim] spawn failed: The player in slot 0 must be on T or CT to spawn.\n"},
        {"kill 0", "[sim] kill failed: The player in slot 0 is not alive.\n"},
        {"team 0 ct", "[sim] team slot=0 team=ct\n"},
        {"spawn 0", "[sim] spawn slot=0\n"},
        {"kill 0", "[sim] kill slot=0\n"},
        {"kill 0", "[sim] kill failed: The player in slot 0 is not alive.\n"},
        {"team 0 spec", "[sim] team slot=0 team=spec\n"},
        {"team 0 t", "[sim] team slot=0 team=t\n"},
        {"team 0 none", "[sim] team slot=0 team=none\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Printed(row.line), row.printed) << row.line;
    }
}

// Steam's answer reaches the engine (the client counts as authenticated for code 0 only) and
// every callback object registered for it; without the plug-in there is none.
TEST_F(PlayersTest, AuthDeliversTheTicketResponseThroughSteam) {
    Run("connect Ann\nconnect Cy\n");
    const struct {
        const char* line;
        const char* printed;
        bool annAuthenticated;
    } rows[] = {
        {"auth 0 0", "[sim] auth slot=0 code=0 callbacks=0\n", true},
        {"auth 0 5", "[sim] auth slot=0 code=5 callbacks=0\n", false},
        {"auth 0 -1", "[sim] auth slot=0 code=-1 callbacks=0\n", false},
        {"auth 0 0", "[sim] auth slot=0 code=0 callbacks=0\n", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Printed(row.line), row.printed) << row.line;
        EXPECT_EQ(engine_.ServerSideClients().Authenticated(0), row.annAuthenticated) << row.line;
        EXPECT_FALSE(engine_.ServerSideClients().Authenticated(1)) << row.line;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
