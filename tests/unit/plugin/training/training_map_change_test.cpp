/*
 * Checks how RequestTrainingMapChange turns a map name into a changelevel command, or refuses it
 * with an error text and sends nothing. The request goes through a real EngineService bound to
 * fake interfaces, and the fake keeps the commands that reach it.
 */
#include "plugin/training/training_map_change.h"

#include <gtest/gtest.h>

#include <string>

#include "os/thread.h"
#include "unit/engine/server/fake_engine.h"

namespace vorelix::plugin {
namespace {

class TrainingMapChangeTest : public ::testing::Test {
  protected:
    TrainingMapChangeTest() {
        fake.Fill(interfaces);
        engine.Bind(&interfaces, os::CurrentThreadId());
    }

    // The engine is bound to a pointer to interfaces, which fake has filled, so it is declared
    // last and destroyed first.
    vorelix::testing::FakeEngine fake;
    engine::EngineInterfaces interfaces;
    engine::EngineService engine;
};

TEST_F(TrainingMapChangeTest, OnlyAnAcceptedMapNameBecomesAChangelevelCommand) {
    struct Case {
        std::string name;
        bool sent;
    };
    // The limit is 64 characters: 64 pass and 65 do not. The last name is built with an explicit
    // length of 13 (8 + 1 + 4), since a plain literal would end at the zero byte and become the
    // valid de_dust2.
    const Case cases[] = {
        {"de_dust2", true},
        {"workshop/123/aim-map_2", true},
        {std::string(64, 'm'), true},
        {std::string(65, 'm'), false},
        {"", false},
        {"de_dust2;quit", false},
        {"de_dust2 quit", false},
        {"de_dust2\nquit", false},
        {"de_dust2\"", false},
        {"de_d\xC3\xBCst", false},
        {std::string("de_dust2\0quit", 13), false},
    };
    for (const Case& c : cases) {
        fake.commands.clear();
        // Filled beforehand so that an accepted request has to clear the old text.
        std::string error = "stale";
        EXPECT_EQ(RequestTrainingMapChange(engine, c.name, error), c.sent) << c.name;
        if (c.sent) {
            EXPECT_EQ(error, "") << c.name;
            ASSERT_EQ(fake.commands.size(), 1u) << c.name;
            EXPECT_EQ(fake.commands[0], "changelevel " + c.name + "\n");
        } else {
            EXPECT_EQ(error, "Map name contains unsupported characters.") << c.name;
            EXPECT_TRUE(fake.commands.empty()) << c.name;
        }
    }
}

TEST_F(TrainingMapChangeTest, TheEngineServicesRefusalIsTheResult) {
    // Rebinding to a thread id other than the caller's makes the service refuse a name that is
    // itself valid.
    engine.Bind(&interfaces, os::CurrentThreadId() + 1);
    std::string error;
    EXPECT_FALSE(RequestTrainingMapChange(engine, "de_mirage", error));
    EXPECT_EQ(error, "Engine commands require a ready game-thread EngineService.");
    EXPECT_TRUE(fake.commands.empty());
}

}  // namespace
}  // namespace vorelix::plugin
