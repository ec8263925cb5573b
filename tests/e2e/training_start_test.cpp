// Starts and stops from the desk: a start, a reconfigure, a switch and a stop with the envelopes
// the desktop application reads, an unknown module, a start on another map that follows the
// level change exactly once, and the product plug-in's modules refusing a start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_value.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using TextLines = std::vector<std::string>;

constexpr char kStartModuleLine[] = "[VORELIX] test module ";

std::string EnvelopeMember(const std::string& payload, std::string_view name) {
    json::JsonValue value;
    std::string error;
    if (!json::JsonValue::Parse(payload, value, error)) {
        return "unparsed: " + error;
    }
    const json::JsonValue* member = value.FindMember(name);
    if (member == nullptr) {
        return "missing";
    }
    if (const auto text = member->AsString(); text && member->type == json::JsonType::String) {
        return std::string(*text);
    }
    if (const auto number = member->AsInteger()) {
        return std::to_string(*number);
    }
    return "other";
}

class TrainingStartTest : public TrainingLinkTest {
  protected:
    // Sends a start and runs frames until it was handled; returns the test modules' lines and
    // the plug-in's start lines it caused. The loadout each start gives has tests of its own.
    TextLines Start(const std::string& payload) {
        const std::size_t from = Lines().size();
        Send("start-training", payload);
        TextLines seen;
        for (const std::string& line : HandledLines(from)) {
            const bool loadout = line.find(": loadout ") != std::string::npos;
            if ((line.starts_with(kStartModuleLine) && !loadout) ||
                line.starts_with("[VORELIX] Native ")) {
                seen.push_back(line);
            }
        }
        return seen;
    }
};

TEST_F(TrainingStartTest, StartReconfigureSwitchAndStopReachTheModulesAndTheDesk) {
    TextLines lines = Start(R"({"module":"PreAim","map":"de_dust2","locale":"en"})");
    ASSERT_TRUE(AwaitDesk("training-started", 1));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[VORELIX] test module PreAim: start session=1 map=de_dust2");
    EXPECT_EQ(lines[1],
              "[VORELIX] Native start-training accepted on GameFrame: module=PreAim map=de_dust2 "
              "locale=en phase=active activeModule=PreAim sessionGeneration=1 starts=1 "
              "reconfigures=0 failures=0 error=none");
    EXPECT_EQ(EnvelopeMember(Received("training-started")[0], "module"), "PreAim");
    EXPECT_EQ(EnvelopeMember(Received("training-started")[0], "map"), "de_dust2");

    // The same module again: a reconfigure of the running session.
    lines = Start(R"({"module":"PreAim","map":"de_dust2","locale":"de","round":3})");
    ASSERT_TRUE(AwaitDesk("training-started", 2));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[VORELIX] test module PreAim: reconfigure session=2 map=de_dust2");
    EXPECT_EQ(lines[1],
              "[VORELIX] Native start-training accepted on GameFrame: module=PreAim map=de_dust2 "
              "locale=de phase=active activeModule=PreAim sessionGeneration=2 starts=1 "
              "reconfigures=1 failures=0 error=none");

    // Another module: the running one stops with module-switch first.
    lines = Start(R"({"module":"SprayControl","map":"de_dust2"})");
    ASSERT_TRUE(AwaitDesk("training-started", 3));
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[VORELIX] test module PreAim: stop reason=module-switch");
    EXPECT_EQ(lines[1], "[VORELIX] test module SprayControl: start session=3 map=de_dust2");
    EXPECT_TRUE(
        lines[2].starts_with("[VORELIX] Native start-training accepted on GameFrame: "
                             "module=SprayControl map=de_dust2 locale=en phase=active "
                             "activeModule=SprayControl sessionGeneration=3 starts=2 "))
        << lines[2];

    // Stop: the module stops with app-requested and the desk reads how long it ran.
    Frames(64);
    std::size_t from = Lines().size();
    Send("stop-training");
    ASSERT_TRUE(AwaitDesk("training-completed", 1));
    const TextLines stopped = HandledLines(from);
    EXPECT_EQ(stopped,
              (TextLines{"[VORELIX] test module SprayControl: stop reason=app-requested",
                         "[VORELIX] Native stop-training completed on GameFrame: phase=idle "
                         "activeModule=none sessionGeneration=3 stops=1 failures=0 error=none"}));
    const std::string completed = Received("training-completed")[0];
    EXPECT_EQ(EnvelopeMember(completed, "module"), "SprayControl");
    // At least the second of game time run since the first start.
    EXPECT_GE(std::stoll(EnvelopeMember(completed, "duration")), 1000) << completed;
    EXPECT_EQ(Received("training-error"), std::vector<std::string>{});

    // vorelix_sim's status shows the idle coordinator with the counts.
    Run("status\n");
    EXPECT_NE(out_.str().find("[sim] training ready=true phase=idle module=none map=de_dust2 "),
              std::string::npos)
        << out_.str();
}

// A module name that is none of the six is refused by the coordinator; one that is not even a
// plain name is refused as an invalid payload. Either way the desk reads "training-error", no
// module runs, and the name reaches no console line raw.
TEST_F(TrainingStartTest, AnUnknownModuleIsRefusedWithATrainingErrorAndNothingRuns) {
    const struct {
        std::string module;
        std::string line;
        std::string code;
    } rows[] = {
        {"Bogus",
         "[VORELIX] Native start-training rejected on GameFrame: module=Bogus map=de_dust2 ", ""},
        {"Bogus\\n[VORELIX] forged",
         "[VORELIX] Native start-training rejected on GameFrame: ", "INVALID_START_PAYLOAD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        const std::size_t errors = Received("training-error").size();
        const TextLines lines = Start(R"({"module":")" + row.module + R"(","map":"de_dust2"})");
        ASSERT_TRUE(AwaitDesk("training-error", errors + 1));
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with(row.line)) << lines[0];
        const std::string error = Received("training-error").back();
        EXPECT_NE(EnvelopeMember(error, "error"), "missing") << error;
        if (!row.code.empty()) {
            EXPECT_EQ(EnvelopeMember(error, "code"), row.code) << error;
        }
    }
    EXPECT_EQ(LinesStartingWith("[VORELIX] forged"), TextLines{});
    EXPECT_EQ(Received("training-started"), std::vector<std::string>{});
}

// A start for another map: the server changes level, and the start runs once on the new map.
TEST_F(TrainingStartTest, AStartOnAnotherMapRunsExactlyOnceAfterTheLevelChange) {
    const std::size_t from = Lines().size();
    Send("start-training", R"({"module":"SniperTraining","map":"de_mirage"})");
    ASSERT_TRUE(AwaitDesk("training-started", 1)) << out_.str();
    // Well past the pending start's retries.
    Frames(640);
    EXPECT_NE(out_.str().find("[sim] changelevel de_mirage\n"), std::string::npos) << out_.str();
    EXPECT_EQ(Received("training-started").size(), 1u);
    EXPECT_EQ(EnvelopeMember(Received("training-started")[0], "map"), "de_mirage");
    EXPECT_EQ(LinesStartingWith("[VORELIX] test module SniperTraining: start ", from),
              TextLines{"[VORELIX] test module SniperTraining: start session=1 map=de_mirage"});
    const TextLines pending = LinesStartingWith("[VORELIX] Native pending map start ", from);
    ASSERT_EQ(pending.size(), 1u) << ::testing::PrintToString(pending);
    EXPECT_EQ(pending[0],
              "[VORELIX] Native pending map start accepted on GameFrame: phase=active "
              "module=SniperTraining map=de_mirage sessionGeneration=1 starts=1 reconfigures=0 "
              "failures=0 error=none");
    // The accepted start binds the menu keys of the humans on the new map.
    EXPECT_EQ(
        LinesStartingWith("[VORELIX] training menu input refresh reason=pending-map-start", from),
        TextLines{"[VORELIX] training menu input refresh reason=pending-map-start bound=1 "
                  "failed=0 mapGeneration=3"});
    EXPECT_EQ(Received("training-error"), std::vector<std::string>{});
}

// The product plug-in as the desktop links it by default: the scene editor is not enabled, so a
// start reaches it and is refused.
class ProductPluginTest : public TrainingLinkTest {
  protected:
    ProductPluginTest() : TrainingLinkTest(InstalledPluginOptions{}) {}
};

TEST_F(ProductPluginTest, AStartOfTheSceneEditorNotEnabledGetsTrainingError) {
    // The content pack, with the Nades spawn points and command walls, opened whole at Load.
    EXPECT_EQ(LinesStartingWith("[VORELIX] KV3 memory capability unavailable"), TextLines{});
    EXPECT_EQ(LinesStartingWith("[VORELIX] localization capability unavailable"), TextLines{});
    // The other modules' starts, and the enabled editor's, have tests of their own
    // (nades_start_test.cpp, preaim_session_test.cpp, the Sniper and Spray tests,
    // dev_bot_pool_test.cpp, scene_editor_core_test.cpp).
    for (const char* module : {"DevSceneEditor"}) {
        SCOPED_TRACE(module);
        const std::size_t errors = Received("training-error").size();
        Send("start-training", std::string(R"({"module":")") + module + R"(","map":"de_dust2"})");
        ASSERT_TRUE(AwaitDesk("training-error", errors + 1));
        EXPECT_EQ(EnvelopeMember(Received("training-error").back(), "error"),
                  "Scene editor is unavailable. Start it from the desktop app.");
    }
    EXPECT_EQ(Received("training-started"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorelix::sim::testing
