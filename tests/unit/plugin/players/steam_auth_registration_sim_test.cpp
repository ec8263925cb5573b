// The Steam activation step on the simulated engine: the PlayerService's auth callback is held
// by steam_api64's registry exactly once however often Steam activates, and only while the
// engine says Steam is active.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/players/steam_auth_registration.h"
#include "sdk/steam_api.h"
#include "unit/plugin/players/plugin_players_fixture.h"

namespace vorelix::plugin {
namespace {

using testing::PluginPlayersSimTest;

class SteamAuthRegistrationSimTest : public PluginPlayersSimTest {
  protected:
    void* EngineServer() { return interfaces_.Get(engine::EngineInterfaceId::kEngineServer); }
    std::vector<void*> Held() { return engine_->Steam().Registered(); }
    void* Object() { return players_.AuthCallback()->SteamObject(); }
    void SteamCall(const char* name, void* object) {
        void* function = engine_->Image("steam_api64.dll").Export(name);
        if (std::string_view(name) == sdk::kSteamRegisterCallbackExport) {
            reinterpret_cast<sdk::SteamRegisterCallbackFn>(function)(object, kForeignId);
        } else {
            reinterpret_cast<sdk::SteamUnregisterCallbackFn>(function)(object);
        }
    }

    // Another callback object of the game's, for a callback the plug-in does not take.
    static constexpr std::int32_t kForeignId = 999;
    sdk::SteamCallbackBase foreign_{nullptr, sdk::kCallbackGameServer, 0};
};

TEST_F(SteamAuthRegistrationSimTest, NothingIsRegisteredBeforeSteamIsActiveOrWithoutAnObject) {
    EXPECT_FALSE(RegisterSteamAuthCallback(EngineServer(), players_)) << "no server start yet";
    EXPECT_TRUE(Held().empty());
    EXPECT_FALSE(players_.GetStatus().authCallbackRegistered);

    engine_->Server().StartMap("de_dust2");
    EXPECT_FALSE(RegisterSteamAuthCallback(nullptr, players_));
    players_.ResetAuthCallback(nullptr);
    EXPECT_FALSE(RegisterSteamAuthCallback(EngineServer(), players_));
    EXPECT_TRUE(Held().empty());
}

TEST_F(SteamAuthRegistrationSimTest, EveryActivationHandsTheObjectToSteamAfresh) {
    const std::int32_t alice = Join("alice");
    engine_->Server().StartMap("de_dust2");
    ASSERT_TRUE(RegisterSteamAuthCallback(EngineServer(), players_));
    // Steam's registry in its order: an object registered again goes last, once.
    SteamCall(sdk::kSteamRegisterCallbackExport, &foreign_);
    struct Case {
        const char* what;
        bool forgetTheMark;  // Steam holds the object, the service's mark was lost
    };
    const Case cases[] = {{"a second activation", false}, {"an object Steam holds unmarked", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.forgetTheMark) {
            players_.ResetAuthCallback(std::make_unique<players::PlayerAuthCallback>(players_));
            reinterpret_cast<sdk::SteamRegisterCallbackFn>(
                engine_->Image("steam_api64.dll").Export(sdk::kSteamRegisterCallbackExport))(
                Object(), sdk::kValidateAuthTicketResponseId);
            SteamCall(sdk::kSteamUnregisterCallbackExport, &foreign_);
            SteamCall(sdk::kSteamRegisterCallbackExport, &foreign_);
            ASSERT_EQ(Held(), (std::vector<void*>{Object(), &foreign_}));
        }
        ASSERT_EQ(Held().front(), Object());
        ASSERT_TRUE(RegisterSteamAuthCallback(EngineServer(), players_));
        EXPECT_EQ(Held(), (std::vector<void*>{&foreign_, Object()}));
        EXPECT_TRUE(players_.AuthCallback()->IsRegistered());
        EXPECT_TRUE(players_.GetStatus().authCallbackRegistered);
        EXPECT_EQ(players_.AuthCallback()->Base().callbackId, sdk::kValidateAuthTicketResponseId);
        EXPECT_EQ(engine_->Steam().DeliverAuthTicketResponse(SteamIdOf(alice), 0), 1u);
        EXPECT_TRUE(players_.GetSession(alice)->authValidated);
        EXPECT_EQ(engine_->Steam().DeliverAuthTicketResponse(SteamIdOf(alice), 5), 1u);
        EXPECT_FALSE(players_.GetSession(alice)->authValidated);
        // Back to the order the next case starts from.
        SteamCall(sdk::kSteamUnregisterCallbackExport, &foreign_);
        SteamCall(sdk::kSteamRegisterCallbackExport, &foreign_);
    }
    players_.Shutdown();
    EXPECT_EQ(Held(), std::vector<void*>{&foreign_});
    SteamCall(sdk::kSteamUnregisterCallbackExport, &foreign_);
}

}  // namespace
}  // namespace vorelix::plugin
