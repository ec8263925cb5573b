// The console registration of static declarations, and the published ICvar that the engine
// service's variable reads go through.

#include "engine/server/console_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "unit/engine/server/fake_engine.h"

namespace vorelix::engine {
namespace {

// What the declarations' register functions were handed.
std::vector<void*> g_registered_with;

bool Accept(void* cvar, ConsoleDeclaration&) {
    g_registered_with.push_back(cvar);
    return true;
}

bool Refuse(void*, ConsoleDeclaration&) {
    return false;
}

class ConsoleRegistrationTest : public ::testing::Test {
  protected:
    ~ConsoleRegistrationTest() override {
        PublishConsoleCvar(nullptr);
        g_registered_with.clear();
    }
};

TEST_F(ConsoleRegistrationTest, RegistersEveryDeclarationInOrderAndReportsWhatTheEngineTook) {
    int cvar = 0;
    const ConsoleDeclaration variable(ConsoleDeclarationKind::kVariable, "vorelix_a", &Accept);
    const ConsoleDeclaration refused(ConsoleDeclarationKind::kCommand, "vorelix_b", &Refuse);
    { const ConsoleDeclaration gone(ConsoleDeclarationKind::kCommand, "vorelix_gone", &Accept); }
    const ConsoleDeclaration command(ConsoleDeclarationKind::kCommand, "vorelix_c", &Accept);

    std::vector<std::string> reported;
    const ConsoleRegistrationResult result =
        RegisterConsoleDeclarations(&cvar, [&](ConsoleDeclaration& declaration) {
            reported.push_back(std::string(declaration.Kind() == ConsoleDeclarationKind::kVariable
                                               ? "variable "
                                               : "command ") +
                               declaration.Name());
        });

    EXPECT_EQ(result.registered, 2u);
    EXPECT_EQ(result.refused, 1u);
    EXPECT_EQ(reported, (std::vector<std::string>{"variable vorelix_a", "command vorelix_c"}));
    EXPECT_EQ(g_registered_with, (std::vector<void*>{&cvar, &cvar}));
    EXPECT_EQ(ConsoleCvar(), &cvar);

    // Without an ICvar nothing is registered and the published one is withdrawn.
    const ConsoleRegistrationResult none = RegisterConsoleDeclarations(nullptr, {});
    EXPECT_EQ(none.registered + none.refused, 0u);
    EXPECT_EQ(ConsoleCvar(), nullptr);
}

TEST_F(ConsoleRegistrationTest, VariableReadsFindNothingUntilTheCvarIsPublished) {
    testing::FakeEngine fake;
    EngineInterfaces interfaces;
    fake.Fill(interfaces);
    sdk::ConVarValue value{};
    value.asInt32 = 30;
    fake.AddVar("mp_maxrounds", sdk::ConVarType::kInt32, value);
    EngineService service;
    service.Bind(&interfaces, os::CurrentThreadId());
    ASSERT_TRUE(service.IsReady());

    EXPECT_EQ(service.GetConVarInt("mp_maxrounds"), std::nullopt);
    EXPECT_FALSE(service.SetConVarInt("mp_maxrounds", 12));

    PublishConsoleCvar(interfaces.Get(EngineInterfaceId::kCvar));
    EXPECT_EQ(service.GetConVarInt("mp_maxrounds"), 30);
}

}  // namespace
}  // namespace vorelix::engine
