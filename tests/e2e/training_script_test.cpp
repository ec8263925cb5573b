// The by-hand training session (sim/scripts/training_link.vsim) run as vorelix_sim --test-modules
// runs it: what a person at the desk reads, in order.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class TrainingScriptTest : public InstalledPluginTest {
  protected:
    TrainingScriptTest() : InstalledPluginTest(Options()) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.plugin = VORELIX_MM_TEST_MODULES_PATH;
        return options;
    }
};

TEST_F(TrainingScriptTest, TheTrainingLinkScriptShowsEachReplyInOrder) {
    std::ostringstream out;
    {
        ScriptRunner runner({Host(), Engine(), &Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::ifstream script(VORELIX_TRAINING_LINK_SCRIPT);
        ASSERT_TRUE(script.is_open());
        EXPECT_TRUE(runner.Run(script)) << out.str();
        runner.Finish();
    }
    const std::string text = out.str();
    std::size_t at = 0;
    for (const char* line : {
             "\n[desk] {\"name\":\"plugin-connected\",",
             "\n[desk] {\"name\":\"training-availability\",\"payload\":{\"requestId\":"
             "\"availability-1\",\"module\":\"PreAim\",\"state\":\"ready\",\"available\":true,",
             "\n[VORELIX] test module PreAim: start session=1 map=de_dust2\n",
             "\n[desk] {\"name\":\"training-started\",",
             "\n[VORELIX] test module PreAim: reconfigure session=2 map=de_dust2\n",
             "\n[VORELIX] test module PreAim: stop reason=module-switch\n",
             "\n[VORELIX] test module SprayControl: start session=3 map=de_dust2\n",
             "\n[VORELIX] plugin locale updated: locale=de-de\n",
             "\n[VORELIX] plugin log level updated: level=info\n",
             // The player training gets the buy hint.
             "\n[VORELIX] plugin-bridge training-hotkey-action handled: action=training.buyHint ",
             "\n[desk] {\"name\":\"client-command-executed\",\"payload\":{\"requestId\":",
             "\n[VORELIX] test module SprayControl: stop reason=app-requested\n",
             "\n[desk] {\"name\":\"training-completed\",\"payload\":{\"module\":\"SprayControl\",",
             "\n[sim] training ready=true phase=idle module=none map=de_dust2 ",
             "\n[VORELIX] native core unloaded.\n",
         }) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found != std::string::npos ? found : at;
    }
    // The probe passed; the usage record that PreAim's period ended with counts two days.
    EXPECT_NE(text.find("\"success\":true,\"message\":\"Native GameFrame round trip verified.\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"days\":[{\"date\":\"2027-01-15\",\"durationMs\":"), std::string::npos);
    EXPECT_NE(text.find("},{\"date\":\"2027-01-16\",\"durationMs\":"), std::string::npos);
    EXPECT_NE(text.find("\"ended\":true,"), std::string::npos);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"training-error\""), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
