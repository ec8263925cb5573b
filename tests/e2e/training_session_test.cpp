// The training session in the installed plug-in: the coordinator's status as vorelix_sim's
// `status` prints it, and the modules it tells of each map's start and end and stops at Unload.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// Compares whole console lines, so a changed field, count or order fails a test. One fixture feeds
// scripts to a ScriptRunner and reads the text they print; the other calls the host's level and
// unload functions directly, on a plug-in build whose modules print a line per call, and reads the
// lines added since a noted count. The constants and the two line builders supply the expected
// text for both. No test here starts a training, so the expected phase stays idle and the session
// counts stay zero.
constexpr std::string_view kModulesLine =
    "[sim] training modules=PreAim,Nades,SprayControl,SniperTraining,DevBotPool,DevSceneEditor "
    "publisher=ready started=0 progress=0 completed=0 errors=0 publishFailures=0";
constexpr std::string_view kIdleUnloadLine =
    "[VORELIX] unload training resources released: phase=idle module=none beforeTimers=0 "
    "beforeHooks=0 beforeMenus=0 afterTimers=0 afterHooks=0 afterMenus=0.";
// A char array, not a string_view: EachModule joins it to a std::string with +, which a
// string_view would not allow before C++26.
constexpr char kTestModuleLine[] = "[VORELIX] test module ";
// The order is part of what the tests check, and it matches the modules= list in kModulesLine. A
// module added or moved has to change in both.
constexpr std::string_view kRegistrationOrder[] = {
    "PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor",
};

std::string CoordinatorLine(std::string_view map, std::uint64_t map_generation) {
    return "[sim] training ready=true phase=idle module=none map=" + std::string(map) +
           " mapGeneration=" + std::to_string(map_generation) +
           " sessionGeneration=0 starts=0 reconfigures=0 stops=0 mapChangeStops=0 failures=0 "
           "lastError=none";
}

// Each registered test module's line for `call`, in registration order.
std::vector<std::string> EachModule(std::string_view call) {
    std::vector<std::string> lines;
    for (const std::string_view module : kRegistrationOrder) {
        lines.push_back(kTestModuleLine + std::string(module) + ": " + std::string(call));
    }
    return lines;
}

// vorelix_sim's commands against the installed plug-in, printing into a text.
class TrainingStatusTest : public InstalledPluginTest {
  protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. The macro also
        // returns from here, so no runner is built on a host that did not come up.
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{Host(), Engine(), &Install()},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    // Runs `script`, one command a line.
    void Run(const std::string& script) {
        std::istringstream in(script);
        EXPECT_TRUE(runner_->Run(in)) << out_.str();
    }

    // Declared before runner_, which keeps printing into it: members are destroyed in reverse
    // order, so the stream outlives the runner.
    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;
};

TEST_F(TrainingStatusTest, StatusShowsTheIdleCoordinatorOnEachMapAndNoMapBetweenThem) {
    // The generation moves on at a map's end as well as its start: de_dust2 is 1, its end takes 2,
    // de_mirage is 3. Between maps the status prints 0, not the 2.
    Run("load\nstatus\nmap de_dust2\nstatus\nendmap\nstatus\nmap de_mirage\nstatus\nunload\n");
    const std::string text = out_.str();
    const std::string modules(kModulesLine);
    // The prefix matches both lines a status prints, so four statuses give four pairs, coordinator
    // line first.
    EXPECT_EQ(TextLinesStartingWith(text, "[sim] training "),
              (std::vector<std::string>{
                  CoordinatorLine("none", 0), modules, CoordinatorLine("de_dust2", 1), modules,
                  CoordinatorLine("none", 0), modules, CoordinatorLine("de_mirage", 3), modules}))
        << text;
    EXPECT_EQ(TextLinesStartingWith(text, "[VORELIX] unload training resources released: "),
              std::vector<std::string>{std::string(kIdleUnloadLine)})
        << text;
    // The product's modules are its own classes: none of them records a call.
    EXPECT_EQ(TextLinesStartingWith(text, kTestModuleLine), std::vector<std::string>{}) << text;
}

TEST_F(TrainingStatusTest, TheEnginesMapNameIsShownEscapedOnOneLine) {
    Run("load\n");
    // Set on the engine directly, because a script is read one command a line and would be split
    // at the name's newline.
    Engine().Server().StartMap("de_x\n[sim] training forged");
    Run("status\nunload\n");
    const std::string text = out_.str();
    EXPECT_EQ(TextLinesStartingWith(text, "[sim] training ready="),
              std::vector<std::string>{CoordinatorLine("de_x\\x0A[sim] training forged", 1)})
        << text;
    // A newline printed raw would put the rest of the name at the start of a line of its own,
    // where this prefix would find it.
    EXPECT_EQ(TextLinesStartingWith(text, "[sim] training forged"), std::vector<std::string>{});
}

// vorelix_mm_test_modules: the same plug-in with six recording modules.
class TestModulesTrainingTest : public InstalledPluginTest {
  protected:
    // Options is static because it runs before the base class is constructed.
    TestModulesTrainingTest() : InstalledPluginTest(Options()) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.plugin = VORELIX_MM_TEST_MODULES_PATH;
        return options;
    }
};

TEST_F(TestModulesTrainingTest, MapsBeginAndEndInEveryModuleInRegistrationOrder) {
    LoadOrFail();
    std::size_t from = Lines().size();
    Host().LevelInit("de_dust2");
    EXPECT_EQ(LinesStartingWith(kTestModuleLine, from),
              EachModule("map-begin map=de_dust2 generation=1"));

    from = Lines().size();
    Host().LevelShutdown();
    EXPECT_EQ(LinesStartingWith(kTestModuleLine, from), EachModule("map-end"));
    // A level end without a map reaches no module.
    from = Lines().size();
    Host().LevelShutdown();
    EXPECT_EQ(LinesStartingWith(kTestModuleLine, from), std::vector<std::string>{});

    from = Lines().size();
    Host().LevelInit("de_mirage");
    // Still 3 after two level ends: the one without a map used up no generation.
    EXPECT_EQ(LinesStartingWith(kTestModuleLine, from),
              EachModule("map-begin map=de_mirage generation=3"));
}

TEST_F(TestModulesTrainingTest, UnloadStopsEachModuleOnceWithPluginUnloadBeforeItsLine) {
    LoadOrFail();
    Host().LevelInit("de_dust2");
    const std::size_t from = Lines().size();
    std::string error;
    ASSERT_TRUE(Host().Unload(error)) << error;
    std::vector<std::string> seen;
    const std::vector<std::string> lines = Lines();
    // Both kinds of line go into one list to keep their order relative to each other; two separate
    // searches would lose it. A map-end line here would also fail the comparison, although a map
    // is running at Unload.
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].starts_with(kTestModuleLine) ||
            lines[i].starts_with("[VORELIX] unload training resources released: ")) {
            seen.push_back(lines[i]);
        }
    }
    std::vector<std::string> expected = EachModule("stop reason=plugin-unload");
    expected.emplace_back(kIdleUnloadLine);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vorelix::sim::testing
