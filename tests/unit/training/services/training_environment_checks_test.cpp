// The checks every environment setting and behaviour tree path passes before any command text is
// built, on an engine that is not ready: what is refused as unsafe or invalid never gets as far
// as the engine, and what passes is refused by the engine alone.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/server/engine_service.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

// The tests run one safety check at three levels: the static formatter alone, the two free
// functions that take a whole text or path, and the two services that hold an engine binding. The
// engine is default-constructed and not ready, so apart from the formatter no call here can
// succeed. The error sentence is what tells the stages apart: an unsafe input gets the check's own
// sentence, while a good one gets as far as the readiness sentence. Sentences are compared whole,
// so rewording one breaks these tests.
constexpr std::string_view kUnsafeSetting = "Training environment setting is unsafe.";
constexpr std::string_view kEngineNotReady =
    "Engine commands require a ready game-thread EngineService.";

TEST(TrainingEnvironmentChecks, FormatCommandBuildsOnlyFromSafeNamesAndValues) {
    // 128 characters of name and 1024 of value are the longest accepted, and one character more is
    // refused. The table below only views these strings, so they must be named locals that outlive
    // it.
    const std::string longest_name(128, 'n');
    const std::string longest_value(1024, 'v');
    const std::string long_name = longest_name + "n";
    const std::string long_value = longest_value + "v";
    struct Case {
        std::string_view name;
        std::string_view value;
        bool ok;
    };
    // Quotes must wrap the whole value: an empty pair and "two words" pass, while a lone quote, a
    // trailing one and two quoted pieces are refused.
    const Case cases[] = {
        {"bot_quota", "10", true},
        {"bot_prefix", "\"\"", true},
        {"sv_password", "\"two words\"", true},
        {"mp_respawn_immunitytime", "-1", true},
        {"mp_warmup_end", "", true},
        {longest_name, "1", true},
        {"sv_x", longest_value, true},
        {long_name, "1", false},
        {"sv_x", long_value, false},
        {"", "1", false},
        {"bot-quota", "1", false},
        {"bot quota", "1", false},
        {"sv_x", "0;echo x", false},
        {"sv_x", "a\rb", false},
        {"sv_x", "a\x7f", false},
        {"sv_x", "\"", false},
        {"sv_x", "\"a\" \"b\"", false},
        {"sv_x", "a\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.substr(0, 24)) + " " + std::string(c.value.substr(0, 24)));
        // A stale start shows that success overwrites the command and empties the error. After a
        // refusal only the error is checked.
        std::string command = "stale";
        std::string error = "stale";
        EXPECT_EQ(TrainingEnvironmentSetting::FormatCommand({c.name, c.value}, command, error),
                  c.ok);
        if (c.ok) {
            // The space is written even for an empty value, so mp_warmup_end becomes
            // "mp_warmup_end " with a trailing blank.
            EXPECT_EQ(command, std::string(c.name) + " " + std::string(c.value));
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, kUnsafeSetting);
        }
    }
}

TEST(TrainingEnvironmentChecks, AnUnsafeTextOrPathIsRefusedBeforeTheEngineIsAsked) {
    const engine::EngineService engine;  // not ready: whatever reaches it is refused by it
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A setting may come without a value, and a semicolon is refused in the name part as well as
    // in the value part.
    for (const Case& c :
         {Case{"sv_cheats 1", kEngineNotReady}, Case{"mp_warmup_end", kEngineNotReady},
          Case{"sv_cheats 1;quit", kUnsafeSetting}, Case{"sv_cheats;quit", kUnsafeSetting},
          Case{"sv_cheats \"1", kUnsafeSetting}, Case{"", kUnsafeSetting}}) {
        std::string error;
        EXPECT_FALSE(ApplyEngineSetting(engine, c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }

    // The limit is read from the service, so these two cases follow if it changes.
    const std::string longest(TrainingBotAiProfileService::kMaxTreePathLength, 'p');
    const std::string too_long = longest + "p";
    constexpr std::string_view kUnsafeTreePath = "Training Bot AI tree path is empty or unsafe.";
    for (const Case& c :
         {Case{longest, kEngineNotReady}, Case{"scripts/ai/tree.kv3", kEngineNotReady},
          Case{too_long, kUnsafeTreePath}, Case{"", kUnsafeTreePath}, Case{"a;b", kUnsafeTreePath},
          Case{"a\"b", kUnsafeTreePath}, Case{"a\tb", kUnsafeTreePath}}) {
        std::string error;
        EXPECT_FALSE(ApplyBotAiTree(engine, c.text, error)) << c.text.substr(0, 24);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 24);
    }
}

TEST(TrainingEnvironmentChecks, ApplyAndTheProfileRefuseAnEngineThatIsNotReady) {
    runtime::testing::LogCapture log;
    // Declared before the services because they keep its address.
    engine::EngineService engine;
    TrainingEnvironmentService environment;
    TrainingBotAiProfileService profile;
    environment.BindEngine(engine);
    profile.BindEngine(engine);
    std::string error;
    EXPECT_FALSE(environment.ApplyBotPreset("PreAim", "preaim-bot-quota-guard", error,
                                            TrainingBotJoinTeam::kT));
    EXPECT_EQ(error, "Training environment settings require a ready game-thread engine.");
    EXPECT_FALSE(profile.Apply("Nades", "scripts/ai/tree.kv3", "start", error));
    EXPECT_EQ(error, "Training Bot AI profile requires a ready game-thread engine.");
    // The two refused calls leave two log lines in total.
    EXPECT_EQ(log.lines().size(), 2u);
    environment.Reset();
    profile.Reset();
}

}  // namespace
}  // namespace vorelix::training
