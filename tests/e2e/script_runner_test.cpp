// vorelix_sim's command language against the real plug-in.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim {
namespace {

std::size_t CountLinesStartingWith(const std::string& text, std::string_view prefix) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

class ScriptRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        host_ = PluginHost::Open(VORELIX_MM_PATH, &error);
        ASSERT_NE(host_, nullptr) << error;
        engine_.Install(host_->Api());
        runner_ =
            std::make_unique<ScriptRunner>(*host_, out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    // Outlives the host, whose destruction unloads the plug-in.
    sim_engine::SimEngine engine_;
    std::ostringstream out_;
    std::unique_ptr<PluginHost> host_;
    std::unique_ptr<ScriptRunner> runner_;
};

TEST_F(ScriptRunnerTest, DemoScriptRunsTheWholeLifecycle) {
    std::ifstream script(VORELIX_DEMO_SCRIPT);
    ASSERT_TRUE(script.is_open());
    EXPECT_TRUE(runner_->Run(script));
    const std::string text = out_.str();
    const std::string loaded =
        "\n[VORELIX] native core loaded: version=0.2.2 build=7b1c5a90e2f6-dirty "
        "s2binlib=ready swiftlyHooks=1.5.0-beta.25\n";
    const std::size_t loaded_at = text.find(loaded);
    const std::size_t unloaded_at = text.find("\n[VORELIX] native core unloaded.\n");
    ASSERT_NE(loaded_at, std::string::npos) << text;
    ASSERT_NE(unloaded_at, std::string::npos) << text;
    EXPECT_LT(loaded_at, unloaded_at);
    EXPECT_NE(text.find("[sim] tick 128\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[sim] status word 0 = 0x564f52454c495831\n"), std::string::npos);
    // No desktop-link configuration beside this plug-in: AllPluginsLoaded leaves it failed.
    EXPECT_NE(text.find("[sim] status word 2 = 0x0000000000000005\n"), std::string::npos);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] status word "), 16u);
    EXPECT_NE(text.find("[sim] capability name=core.compat_pack id=0x0b0d92e89174a762 "
                        "criticality=optional state=unavailable error=2301\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] capability name="), 21u);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] error"), 0u);
    EXPECT_TRUE(runner_->QuitRequested());
    EXPECT_FALSE(host_->IsLoaded());
}

TEST_F(ScriptRunnerTest, ScriptErrorsNameTheLineAndFailTheRun) {
    const struct {
        const char* line;
        const char* message;
    } rows[] = {
        {"bogus", "unknown command \"bogus\" (see --help)."},
        {"Load", "unknown command \"Load\" (see --help)."},
        {"frames", "usage: frames N."},
        {"frames 1 2", "usage: frames N."},
        {"frames many", "frames needs a whole number of frames, not \"many\"."},
        {"frames -3", "frames needs a whole number of frames, not \"-3\"."},
        {"frames 12x", "frames needs a whole number of frames, not \"12x\"."},
        {"frames 99999999999999999999", "frames needs a whole number of frames"},
        {"map", "usage: map NAME."},
        {"endmap now", "usage: endmap."},
        {"load now", "load takes nothing or \"late\", not \"now\"."},
        {"load late twice", "usage: load [late]."},
        {"unload", "unload needs a loaded plug-in."},
        {"allplugins", "allplugins needs a loaded plug-in."},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine(row.line, 7)) << row.line;
        EXPECT_NE(out_.str().find(std::string("[sim] error: line 7: ") + row.message),
                  std::string::npos)
            << row.line << " printed: " << out_.str();
    }
    EXPECT_FALSE(host_->IsLoaded());

    // The run goes on after an error, and reports it at the end.
    std::istringstream script("load\nframes lots\nunload\n");
    out_.str("");
    EXPECT_FALSE(runner_->Run(script));
    EXPECT_NE(out_.str().find("[sim] error: line 2: "), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("[VORELIX] native core unloaded."), std::string::npos);
}

TEST_F(ScriptRunnerTest, StateErrorsAndRefusals) {
    ASSERT_TRUE(runner_->RunLine("load", 1));
    out_.str("");
    EXPECT_FALSE(runner_->RunLine("load", 2));
    EXPECT_NE(out_.str().find("[sim] error: line 2: the plug-in is already loaded."),
              std::string::npos);
    ASSERT_TRUE(runner_->RunLine("unload", 3));

    // A refused Load is the plug-in's answer, not a fault in the script.
    out_.str("");
    EXPECT_TRUE(runner_->RunLine("load late", 4));
    EXPECT_NE(out_.str().find("[sim] load failed: VORELIX does not support late load or hot "
                              "reload.\n"),
              std::string::npos)
        << out_.str();
    EXPECT_FALSE(host_->IsLoaded());
}

TEST_F(ScriptRunnerTest, CommentsBlankLinesAndQuit) {
    for (const char* line : {"", "   ", "\t\r", "# load", "   # frames x"}) {
        out_.str("");
        EXPECT_TRUE(runner_->RunLine(line, 1)) << line;
        EXPECT_EQ(out_.str(), "") << line;
    }
    EXPECT_TRUE(runner_->RunLine("  frames   3  # three frames", 1));
    EXPECT_EQ(host_->Loop().Tick(), 3u);

    std::istringstream script("quit\nbogus\n");
    EXPECT_TRUE(runner_->Run(script));
    EXPECT_EQ(out_.str().find("bogus"), std::string::npos);
}

}  // namespace
}  // namespace vorelix::sim
