// Steam user data end to end: the real plug-in's game frame reports every human's name and
// score to the simulated Steam game-server interface every five seconds, read back with
// vorelix_sim's `steam`.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "e2e/installed_plugin.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// Frames in five seconds of game time.
constexpr int kFramesPerSync = 5 * 64;

class SteamUserDataTest : public InstalledPluginTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{*host_, engine_, nullptr},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    void RunScript(std::string_view script) {
        std::istringstream in{std::string(script)};
        ASSERT_TRUE(runner_->Run(in)) << out_.str();
    }
    // What `line` printed after its echo.
    std::string PrintedBy(std::string_view line) {
        out_.str("");
        EXPECT_TRUE(runner_->RunLine(line, 1)) << line << " printed: " << out_.str();
        const std::string text = out_.str();
        const std::string echo = "[sim] > " + std::string(line) + "\n";
        EXPECT_TRUE(text.starts_with(echo)) << text;
        return text.starts_with(echo) ? text.substr(echo.size()) : text;
    }
    std::string UpdateLine(std::int32_t slot, std::string_view name, std::int32_t score,
                           bool result) {
        return "[sim] steam user data steamId=" +
               std::to_string(*engine_.ServerSideClients().SteamId(slot)) +
               " name=" + std::string(name) + " score=" + std::to_string(score) +
               " result=" + (result ? "true" : "false") + "\n";
    }
    std::string Frames(int count) { return "frames " + std::to_string(count); }

    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;  // destroyed first: it unloads the plug-in
};

TEST_F(SteamUserDataTest, EachHumanIsReportedOncePerFiveSecondsAndABotNever) {
    RunScript("load\nmap de_dust2\nconnect Ann\nconnect Bot01 bot\nconnect Cy\n");
    engine_.SteamGameServer().SetScore(0, 12);
    engine_.SteamGameServer().SetScore(2, 3);
    const std::string pass = UpdateLine(0, "Ann", 12, true) + UpdateLine(2, "Cy", 3, true);

    // The first frame sends at once; the next pass comes five seconds later, not before.
    PrintedBy("frames 1");
    EXPECT_EQ(PrintedBy("steam"), pass);
    PrintedBy(Frames(kFramesPerSync - 1));
    EXPECT_EQ(PrintedBy("steam"), "");
    PrintedBy("frames 1");
    EXPECT_EQ(PrintedBy("steam"), pass);
    // A minute of frames: twelve passes.
    PrintedBy(Frames(12 * kFramesPerSync));
    EXPECT_EQ(engine_.SteamGameServer().UserDataCalls().size(), 24u);
}

TEST_F(SteamUserDataTest, AFullNameIsCutTo127AndARefusalIsAnsweredFalseAndTheNextPassComes) {
    RunScript("load\nmap de_dust2\nconnect Ann\n");
    // The controller's whole 128-byte name field without a NUL.
    sim::engine::SchemaTable table = engine_.SchemaRows();
    const auto* field = table.FindField("CBasePlayerController", "m_iszPlayerName");
    ASSERT_NE(field, nullptr);
    auto* controller = static_cast<std::uint8_t*>(
        engine_.Entities().Find(engine_.Server().Players().Entities(0).controller));
    ASSERT_NE(controller, nullptr);
    std::memset(controller + field->offset, 'n', static_cast<std::size_t>(field->size));

    engine_.SteamGameServer().SetRefuseUserData(true);
    PrintedBy("frames 1");
    EXPECT_EQ(PrintedBy("steam"), UpdateLine(0, std::string(127, 'n'), 0, false));

    engine_.SteamGameServer().SetRefuseUserData(false);
    PrintedBy(Frames(kFramesPerSync));
    EXPECT_EQ(PrintedBy("steam"), UpdateLine(0, std::string(127, 'n'), 0, true));
}

TEST_F(SteamUserDataTest, NothingIsSentWhileUnloaded) {
    RunScript("map de_dust2\nconnect Ann\nframes 10\nload\nunload\nframes 400\n");
    EXPECT_EQ(PrintedBy("steam"), "");
}

}  // namespace
}  // namespace vorelix::sim::testing
