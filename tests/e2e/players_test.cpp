// The players end to end: vorelix_sim's player commands driving the simulated server's players
// and Steam, and the real plug-in's view of them read back through its diagnostics interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/player_weapons.h"
#include "sdk/steam_api.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"
#include "sim/server/sim_weapons.h"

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

    // What `players` printed, line by line: the header and each player's first line, or
    // (`states`) each player's second line, its state as the plug-in reads it.
    std::vector<std::string> Players(bool states = false) {
        std::vector<std::string> lines;
        std::istringstream in(Printed("players"));
        for (std::string line; std::getline(in, line);) {
            if ((line.find(" pos=") != std::string::npos) == states) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::vector<std::string> PlayerStates() { return Players(true); }

    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;  // destroyed first: it unloads the plug-in
};

using PlayerLines = std::vector<std::string>;

// Bad arguments are script errors that name the fault, and none of them reaches the game.
TEST_F(PlayersTest, BadArgumentsAreScriptErrorsAndChangeNothing) {
    Run("connect Ann\nconnect Bot01 bot\n");
    const std::size_t calls = engine_.Server().Calls().size();
    const std::string pawns = Printed("pawn 0") + Printed("pawn 1");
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
        {"kill 0 0 1 2", "usage: kill SLOT [ATTACKER [HITGROUP]]."},
        {"kill 0 9", "no client is in slot 9."},
        {"kill 0 0 9", "kill needs a hit group from 0 to 8, not \"9\"."},
        {"kill zero", "kill needs a slot number, not \"zero\"."},
        {"kill 63", "no client is in slot 63."},
        {"hurt 0 0", "usage: hurt SLOT ATTACKER DAMAGE [HITGROUP]."},
        {"hurt 0 9 10", "no client is in slot 9."},
        {"hurt 0 0 0", "hurt needs a damage of 1 or more, not \"0\"."},
        {"hurt 0 0 10 9", "hurt needs a hit group from 0 to 8, not \"9\"."},
        {"auth 0", "usage: auth SLOT CODE."},
        {"auth x 0", "auth needs a slot number, not \"x\"."},
        {"auth 70 0", "slot 70 is out of range (0 to 63)."},
        {"auth 3 0", "no client is in slot 3."},
        {"auth 0 ok", "auth needs a whole-number response code, not \"ok\"."},
        {"auth 0 4294967296", "auth needs a whole-number response code, not \"4294967296\"."},
        {"auth 1 0",
         "the client in slot 1 has no Steam id (a bot or an HLTV client): Steam answers only "
         "humans."},
        {"players now", "usage: players."},
        {"pawn", "usage: pawn SLOT."},
        {"pawn 0 1", "usage: pawn SLOT."},
        {"pawn me", "pawn needs a slot number, not \"me\"."},
        {"pawn 4", "no client is in slot 4."},
        {"setpos 0 1 2", "usage: setpos SLOT X Y Z [PITCH YAW ROLL]."},
        {"setpos 0 1 2 3 4 5 6 7", "usage: setpos SLOT X Y Z [PITCH YAW ROLL]."},
        {"setpos 0 1 2 3 4", "setpos takes the angles PITCH YAW ROLL all three or none."},
        {"setpos 0 1 2 3 4 5", "setpos takes the angles PITCH YAW ROLL all three or none."},
        {"setpos x 1 2 3", "setpos needs a slot number, not \"x\"."},
        {"setpos 6 1 2 3", "no client is in slot 6."},
        {"setpos 0 1 two 3", "setpos needs a finite number, not \"two\"."},
        {"setpos 0 1 2 nan", "setpos needs a finite number, not \"nan\"."},
        {"setpos 0 1 2 3 0 inf 0", "setpos needs a finite number, not \"inf\"."},
        {"setpos 0 1e39 2 3", "setpos needs a finite number, not \"1e39\"."},
        {"give 0", "usage: give SLOT WEAPON."},
        {"give 0 weapon_ak47 now", "usage: give SLOT WEAPON."},
        {"give ann weapon_ak47", "give needs a slot number, not \"ann\"."},
        {"give 7 weapon_ak47", "no client is in slot 7."},
        {"weapons", "usage: weapons SLOT."},
        {"weapons 0 1", "usage: weapons SLOT."},
        {"weapons ann", "weapons needs a slot number, not \"ann\"."},
        {"weapons 64", "slot 64 is out of range (0 to 63)."},
        {"weapons 7", "no client is in slot 7."},
        {"weaponswitch 0", "usage: weaponswitch SLOT now|after N|never."},
        {"weaponswitch 0 after", "usage: weaponswitch SLOT now|after N|never."},
        {"weaponswitch 0 now 3", "usage: weaponswitch SLOT now|after N|never."},
        {"weaponswitch 0 never 3", "usage: weaponswitch SLOT now|after N|never."},
        {"weaponswitch 0 after 3 4", "usage: weaponswitch SLOT now|after N|never."},
        {"weaponswitch x now", "weaponswitch needs a slot number, not \"x\"."},
        {"weaponswitch 7 now", "no client is in slot 7."},
        {"weaponswitch 0 later", "weaponswitch takes now, after N or never, not \"later\"."},
        {"weaponswitch 0 NOW", "weaponswitch takes now, after N or never, not \"NOW\"."},
        {"weaponswitch 0 after 0",
         "weaponswitch after needs a whole number of ticks from 1, not \"0\"."},
        {"weaponswitch 0 after -2",
         "weaponswitch after needs a whole number of ticks from 1, not \"-2\"."},
        {"weaponswitch 0 after 4294967296",
         "weaponswitch after needs a whole number of ticks from 1, not \"4294967296\"."},
        {"weaponready 0", "usage: weaponready SLOT N|never."},
        {"weaponready 0 3 4", "usage: weaponready SLOT N|never."},
        {"weaponready me 3", "weaponready needs a slot number, not \"me\"."},
        {"weaponready 64 3", "slot 64 is out of range (0 to 63)."},
        {"weaponready 0 soon", "weaponready takes a whole number of ticks or never, not \"soon\"."},
        {"weaponready 0 -1", "weaponready takes a whole number of ticks or never, not \"-1\"."},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine(row.line, 9)) << row.line;
        EXPECT_NE(out_.str().find(std::string("[sim] error: line 9: ") + row.message),
                  std::string::npos)
            << row.line << " printed: " << out_.str();
    }
    EXPECT_EQ(engine_.Server().Calls().size(), calls);
    EXPECT_EQ(Printed("pawn 0") + Printed("pawn 1"), pawns);
    EXPECT_FALSE(engine_.ServerSideClients().Authenticated(0));
}

// The commands act on the players' entities; what the game refuses is printed as its outcome,
// not as a script error, and changes nothing.
TEST_F(PlayersTest, TeamSpawnHurtAndKillAndTheGamesRefusals) {
    Run("connect Ann\n");
    const struct {
        const char* line;
        const char* printed;
    } rows[] = {
        {"spawn 0", "[sim] spawn failed: The player in slot 0 must be on T or CT to spawn.\n"},
        {"kill 0", "[sim] kill failed: The player in slot 0 is not alive.\n"},
        {"team 0 ct", "[sim] team slot=0 team=ct\n"},
        {"spawn 0", "[sim] spawn slot=0\n"},
        {"hurt 0 0 40 1", "[sim] hurt slot=0 attacker=0 damage=40 hitgroup=1\n"},
        {"kill 0", "[sim] kill slot=0\n"},
        {"kill 0", "[sim] kill failed: The player in slot 0 is not alive.\n"},
        {"hurt 0 0 40", "[sim] hurt failed: The player in slot 0 is not alive.\n"},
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

// The view answers "not ready" alone while the plug-in's player service is not ready: before
// Load and after Unload.
TEST_F(PlayersTest, PlayersIsReadyOnlyWhileThePluginIsLoaded) {
    EXPECT_EQ(Players(), PlayerLines{"[sim] players ready=no"});
    Run("load\n");
    EXPECT_EQ(Players(),
              PlayerLines{"[sim] players ready=yes listed=0 bots=0 alive=0 firstHuman=-1"});
    Run("connect Ann\nunload\n");
    EXPECT_EQ(Players(), PlayerLines{"[sim] players ready=no"});
}

// A client's session opens at connect; a bot's opens again when the game reports the fake
// player connected; a reconnect opens a new one in the list's last place. Put-in-server binds
// the engine's user id.
TEST_F(PlayersTest, SessionsRiseFrom1000ForClientsBotsAndReconnectsWithUserIdsBound) {
    Run("load\nmap de_dust2\nconnect Ann\nconnect Bot01 bot\n");
    EXPECT_EQ(
        Players(),
        (PlayerLines{"[sim] players ready=yes listed=2 bots=1 alive=0 firstHuman=0",
                     "[sim] player slot=0 userId=1 session=1000 bot=no auth=no team=0 alive=no "
                     "name=Ann",
                     "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=0 alive=no "
                     "name=Bot01"}));
    Run("disconnect 0\nconnect Ann\n");
    EXPECT_EQ(engine_.Server().Client(0)->userId, 3);
    EXPECT_EQ(
        Players(),
        (PlayerLines{"[sim] players ready=yes listed=2 bots=1 alive=0 firstHuman=0",
                     "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=0 alive=no "
                     "name=Bot01",
                     "[sim] player slot=0 userId=3 session=1003 bot=no auth=no team=0 alive=no "
                     "name=Ann"}));
}

// Steam's activation notice registers the plug-in's one callback object for 143 with Steam;
// a later map start adds none; Unload unregisters it.
TEST_F(PlayersTest, TheSteamNoticeRegistersOneCallback143AndUnloadUnregistersIt) {
    Run("load\n");
    EXPECT_TRUE(engine_.Steam().Registered().empty());
    Run("map de_dust2\n");
    ASSERT_EQ(engine_.Steam().Registered().size(), 1u);
    const auto* base =
        static_cast<const sdk::SteamCallbackBase*>(engine_.Steam().Registered().front());
    EXPECT_EQ(base->callbackId, sdk::kValidateAuthTicketResponseId);
    EXPECT_EQ(base->flags, sdk::kCallbackRegistered | sdk::kCallbackGameServer);
    Run("map de_mirage\nconnect Ann\n");
    EXPECT_EQ(engine_.Steam().Registered().size(), 1u);
    EXPECT_EQ(Printed("auth 0 0"), "[sim] auth slot=0 code=0 callbacks=1\n");
    Run("unload\n");
    EXPECT_TRUE(engine_.Steam().Registered().empty());
    EXPECT_EQ(Printed("auth 0 0"), "[sim] auth slot=0 code=0 callbacks=0\n");
}

// Code 0 marks the human authenticated, another code clears it again, and an answer for a Steam
// id that no player has changes nothing.
TEST_F(PlayersTest, AuthCodesSetAndClearAuthenticationAndAnUnknownSteamIdChangesNothing) {
    Run("load\nmap de_dust2\nconnect Ann\nconnect Cy\n");
    const std::string header = "[sim] players ready=yes listed=2 bots=0 alive=0 firstHuman=0";
    const auto ann = [](const char* auth) {
        return std::string("[sim] player slot=0 userId=1 session=1000 bot=no auth=") + auth +
               " team=0 alive=no name=Ann";
    };
    const std::string cy =
        "[sim] player slot=1 userId=2 session=1001 bot=no auth=no team=0 alive=no name=Cy";
    const struct {
        const char* line;
        const char* annAuth;
    } rows[] = {
        {"auth 0 0", "yes"}, {"auth 0 0", "yes"}, {"auth 0 2", "no"},
        {"auth 0 0", "yes"}, {"auth 0 -5", "no"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Printed(row.line), std::string("[sim] auth slot=0 code=") +
                                         std::string(row.line).substr(7) + " callbacks=1\n");
        EXPECT_EQ(Players(), (PlayerLines{header, ann(row.annAuth), cy})) << row.line;
    }
    Run("auth 0 0\n");
    for (const std::int32_t code : {0, 3}) {
        EXPECT_EQ(engine_.DeliverAuthTicketResponseFor(76561190000000001ULL, code), 1u);
        EXPECT_EQ(Players(), (PlayerLines{header, ann("yes"), cy})) << code;
    }
}

// Closing a slot moves the slot listed last into its place in the list; a new session is
// listed last.
TEST_F(PlayersTest, ClosingAMiddleSlotMovesTheLastListedSlotIntoItsPlace) {
    Run("load\nmap de_dust2\nconnect A\nconnect B\nconnect C\nconnect D\n");
    const auto slots = [this] {
        std::string order;
        for (const std::string& line : Players()) {
            const std::size_t at = line.find("player slot=");
            order += at != std::string::npos ? line.substr(at + 12, 1) : "";
        }
        return order;
    };
    EXPECT_EQ(slots(), "0123");
    Run("disconnect 1\n");
    EXPECT_EQ(slots(), "032");
    Run("disconnect 0\n");
    EXPECT_EQ(slots(), "23");
    Run("connect E\n");
    EXPECT_EQ(slots(), "230");
}

// setpos and give act on the game's entities (`pawn` reads them back): setpos moves and turns
// the pawn the player controls now, the observer pawn once a spectator, leaving the player pawn
// where it was; give puts each new weapon in hand. What the game refuses is printed as its
// outcome.
TEST_F(PlayersTest, SetposAndGiveActOnTheGamesEntities) {
    Run("connect Ann\nconnect Cy\nteam 0 t\nspawn 0\n");
    const server::SimWeapons& weapons = engine_.Server().Weapons();
    const std::uint32_t pawn = engine_.Server().Players().Entities(0).pawn;
    // What `give` printed, its handle the weapon now in hand.
    const auto given = [&](std::string_view line, std::string& hand) {
        const std::string printed = Printed(line);
        hand = std::to_string(weapons.ActiveWeapon(pawn));
        return printed;
    };
    std::string hand;
    EXPECT_EQ(Printed("setpos 0 128 -64.5 32"), "[sim] setpos slot=0 origin=128.00,-64.50,32.00\n");
    EXPECT_EQ(Printed("setpos 0 128 -64.5 32 10 -90.25 0"),
              "[sim] setpos slot=0 origin=128.00,-64.50,32.00 view=10.00,-90.25,0.00\n");
    std::string printed = given("give 0 weapon_m4a1_silencer", hand);
    EXPECT_EQ(printed, "[sim] give slot=0 weapon=weapon_m4a1 handle=" + hand + " active=yes\n");
    printed = given("give 0 weapon_knife", hand);
    EXPECT_EQ(printed, "[sim] give slot=0 weapon=weapon_knife handle=" + hand + " active=yes\n");
    EXPECT_EQ(Printed("give 0 weapon_nope"),
              "[sim] give failed: The game knows no item weapon_nope.\n");
    const std::string living =
        "[sim] pawn slot=0 health=100 maxHealth=100 armor=0 helmet=no money=800 team=2 "
        "lifeState=0 moveType=2 collisionGroup=0 origin=128.00,-64.50,32.00 "
        "view=10.00,-90.25,0.00 eyes=10.00,-90.25,0.00 velocity=0.00,0.00,0.00 "
        "baseVelocity=0.00,0.00,0.00 viewEntity=none observer=0/none "
        "weapons=weapon_m4a1,weapon_knife name=Ann\n"
        "[sim] pawn slot=0 movement flags=0x0 ground=none duck=0.00 ducked=no ducking=no "
        "walking=no\n";
    EXPECT_EQ(Printed("pawn 0"), living);

    Run("team 0 spec\n");
    EXPECT_EQ(Printed("setpos 0 1 2 3 0 45 0"),
              "[sim] setpos slot=0 origin=1.00,2.00,3.00 view=0.00,45.00,0.00\n");
    EXPECT_EQ(Printed("pawn 0"),
              "[sim] pawn slot=0 health=0 maxHealth=100 armor=0 helmet=no money=800 team=1 "
              "lifeState=2 moveType=2 collisionGroup=0 origin=128.00,-64.50,32.00 "
              "view=10.00,-90.25,0.00 eyes=10.00,-90.25,0.00 velocity=0.00,0.00,0.00 "
              "baseVelocity=0.00,0.00,0.00 viewEntity=none observer=4/none "
              "weapons=weapon_m4a1,weapon_knife name=Ann\n"
              "[sim] pawn slot=0 movement flags=0x0 ground=none duck=0.00 ducked=no ducking=no "
              "walking=no\n");

    // A client whose pawn the game deleted has nothing to hold a weapon.
    ASSERT_TRUE(engine_.Entities().Remove(engine_.Server().Players().Entities(1).pawn));
    EXPECT_EQ(Printed("give 1 weapon_ak47"),
              "[sim] give failed: The player in slot 1 has no pawn to hold it.\n");
}

// weapons lists the pawn's weapons in its order with what the game loaded them with, the one in
// hand by designer name; an item that shares another's designer name shows its own index, and a
// knife the game turned into another model shows the model's. A pawn without weapons, or a
// client whose pawn is gone, has none and nothing in hand.
TEST_F(PlayersTest, WeaponsListsThePawnsWeaponsInItsOrder) {
    Run("connect Ann\nconnect Cy\nteam 0 ct\nspawn 0\n");
    EXPECT_EQ(Printed("weapons 0"),
              "[sim] weapons slot=0 count=0 active=none tickBase=0 nextAttack=0.00\n");
    server::SimWeapons& weapons = engine_.Server().Weapons();
    const std::uint32_t pawn = engine_.Server().Players().Entities(0).pawn;
    const std::uint32_t deagle = weapons.Give(pawn, "weapon_deagle");
    const std::uint32_t usp = weapons.Give(pawn, "weapon_usp_silencer");
    const std::uint32_t knife = weapons.Give(pawn, "weapon_knife");
    ASSERT_TRUE(weapons.Select(pawn, knife));
    // The knife turned into a Karambit, as "ChangeSubclass" leaves it.
    auto* at = static_cast<std::uint8_t*>(engine_.Entities().Find(knife));
    ASSERT_NE(at, nullptr);
    engine::SchemaTable table = engine_.SchemaRows();
    at += table.FindField("CEconEntity", "m_AttributeManager")->offset;
    at += table.FindField("CAttributeContainer", "m_Item")->offset;
    at += table.FindField("CEconItemView", "m_iItemDefinitionIndex")->offset;
    const std::uint16_t karambit = 507;
    std::memcpy(at, &karambit, sizeof(karambit));
    const std::string slot = "[sim] weapon slot=0 handle=";
    const std::string ready = " nextPrimary=0+0.00 nextSecondary=0+0.00\n";
    EXPECT_EQ(Printed("weapons 0"),
              "[sim] weapons slot=0 count=3 active=weapon_knife tickBase=0 nextAttack=0.00\n" +
                  slot + std::to_string(deagle) +
                  " class=weapon_deagle itemDef=1 clip=7 reserve=35" + ready + slot +
                  std::to_string(usp) + " class=weapon_hkp2000 itemDef=61 clip=12 reserve=24" +
                  ready + slot + std::to_string(knife) +
                  " class=weapon_knife itemDef=507 clip=-1 reserve=0" + ready);

    // The pawn is gone, its controller's clock stays.
    ASSERT_TRUE(engine_.Entities().Remove(engine_.Server().Players().Entities(1).pawn));
    EXPECT_EQ(Printed("weapons 1"),
              "[sim] weapons slot=1 count=0 active=none tickBase=0 nextAttack=?\n");
}

// The weapon commands' effect on the next frames, as weapons shows it: weaponswitch times the
// game's select (here the plug-in-free select of the game's slot, reached through the pawn's
// weapon services), weaponready puts the weapon in hand's attacks N ticks past the tick base,
// which each frame raises; what the game cannot do is printed as its outcome.
TEST_F(PlayersTest, WeaponSwitchAndWeaponReadyActOnTheNextFrames) {
    Run("connect Ann\nteam 0 t\nspawn 0\nframes 2\ngive 0 weapon_knife\n"
        "give 0 weapon_smokegrenade\n");
    server::SimWeapons& weapons = engine_.Server().Weapons();
    const std::uint32_t pawn = engine_.Server().Players().Entities(0).pawn;
    const std::uint32_t knife = weapons.Weapons(pawn).front();
    const std::uint32_t grenade = weapons.Weapons(pawn).back();
    void* services = nullptr;
    engine::SchemaTable table = engine_.SchemaRows();
    std::memcpy(&services,
                static_cast<std::uint8_t*>(engine_.Entities().Find(pawn)) +
                    table.FindField("CBasePlayerPawn", "m_pWeaponServices")->offset,
                sizeof(services));
    const auto select = [&](std::uint32_t weapon) {
        return sdk::CallVirtual<bool>(services, sdk::weapon_slot::kSelectWeapon,
                                      engine_.Entities().Find(weapon), std::int32_t{0});
    };
    const auto header = [&] {
        const std::string text = Printed("weapons 0");
        return text.substr(0, text.find('\n'));
    };
    const struct {
        const char* line;
        const char* printed;
        std::uint32_t select;  // a weapon the game selects after the line, or none
        const char* frames;
        const char* header;  // `weapons 0`'s first line after the frames
    } rows[] = {
        {"weaponswitch 0 after 3", "[sim] weaponswitch slot=0 switch=after ticks=3\n", knife,
         "frames 2\n",
         "[sim] weapons slot=0 count=2 active=weapon_smokegrenade tickBase=4 nextAttack=0.00"},
        {"weapons 0", nullptr, sdk::kInvalidEntityHandle, "frames 1\n",
         "[sim] weapons slot=0 count=2 active=weapon_knife tickBase=5 nextAttack=0.00"},
        {"weaponswitch 0 never", "[sim] weaponswitch slot=0 switch=never\n", grenade, "frames 5\n",
         "[sim] weapons slot=0 count=2 active=weapon_knife tickBase=10 nextAttack=0.00"},
        {"weaponswitch 0 now", "[sim] weaponswitch slot=0 switch=now\n", grenade, "frames 1\n",
         "[sim] weapons slot=0 count=2 active=weapon_smokegrenade tickBase=11 nextAttack=0.00"},
        {"weaponready 0 64",
         "[sim] weaponready slot=0 weapon=weapon_smokegrenade handle=%G tickBase=11 "
         "nextAttackTick=75 nextAttack=1.17\n",
         sdk::kInvalidEntityHandle, "frames 64\n",
         "[sim] weapons slot=0 count=2 active=weapon_smokegrenade tickBase=75 nextAttack=1.17"},
        {"weaponready 0 never",
         "[sim] weaponready slot=0 weapon=weapon_smokegrenade handle=%G tickBase=75 "
         "nextAttackTick=2147483647 nextAttack=33554432.00\n",
         sdk::kInvalidEntityHandle, "frames 1\n",
         "[sim] weapons slot=0 count=2 active=weapon_smokegrenade tickBase=76 "
         "nextAttack=33554432.00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string printed = Printed(row.line);
        if (row.printed != nullptr) {
            std::string expected = row.printed;
            if (const std::size_t at = expected.find("%G"); at != std::string::npos) {
                expected.replace(at, 2, std::to_string(grenade));
            }
            EXPECT_EQ(printed, expected);
        }
        if (row.select != sdk::kInvalidEntityHandle) {
            EXPECT_TRUE(select(row.select));
        }
        Run(row.frames);
        EXPECT_EQ(header(), row.header);
    }
    EXPECT_NE(Printed("weapons 0")
                  .find(" class=weapon_smokegrenade itemDef=45 clip=-1 reserve=0 "
                        "nextPrimary=2147483647+0.00 "
                        "nextSecondary=2147483647+0.00\n"),
              std::string::npos);

    // A silent client's commands stop reaching the game until it sends again.
    EXPECT_EQ(Printed("usercmd 0 none"), "[sim] usercmd slot=0 sends=none\n");
    const std::uint64_t before = engine_.Server().UserCommands().Received(0).count;
    Run("frames 8\n");
    EXPECT_EQ(engine_.Server().UserCommands().Received(0).count, before);
    Run("usercmd 0 normal\nframes 1\n");
    EXPECT_EQ(engine_.Server().UserCommands().Received(0).count, before + 1);

    // With nothing in hand there is nothing to make ready: the game's outcome, not an error.
    ASSERT_TRUE(weapons.RemoveAll(pawn));
    EXPECT_EQ(Printed("weaponready 0 3"),
              "[sim] weaponready failed: The player in slot 0 holds no weapon.\n");
}

// End to end through the plug-in: each player's second line is its state as the player service
// reads it: after setpos and give a living player's place, view and weapon in hand; as a
// spectator its observer pawn's place and view, the weapon still in its player pawn's hand and
// its observer mode; an unassigned player with an empty hand and no observer shows "?" there.
TEST_F(PlayersTest, PlayersShowsEachPlayersStateReadThroughThePlugin) {
    Run("load\nmap de_dust2\nconnect Ann\nconnect Bot01 bot\nteam 0 t\nspawn 0\n"
        "setpos 0 128 -64.5 32 10 -90.25 0\ngive 0 weapon_m4a1_silencer\n");
    const std::string bot =
        "[sim] player slot=1 pos=0.00,0.00,0.00 view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 "
        "crouched=no weapon=? observer=?";
    EXPECT_EQ(PlayerStates(),
              (PlayerLines{"[sim] player slot=0 pos=128.00,-64.50,32.00 view=10.00,-90.25,0.00 "
                           "velocity=0.00,0.00,0.00 crouched=no weapon=weapon_m4a1_silencer "
                           "observer=?",
                           bot}));
    Run("team 0 spec\nsetpos 0 1 2 3 0 45 0\n");
    EXPECT_EQ(PlayerStates(),
              (PlayerLines{"[sim] player slot=0 pos=1.00,2.00,3.00 view=0.00,45.00,0.00 "
                           "velocity=0.00,0.00,0.00 crouched=no weapon=weapon_m4a1_silencer "
                           "observer=4/none",
                           bot}));
}

// A player holding forward walks along his view at 250 units a second, and friction brings him
// to rest once he lets go, as `players` shows through the plug-in.
TEST_F(PlayersTest, AHeldForwardWalksThePlayerAlongHisViewAndLettingGoStopsHim) {
    Run("load\nmap de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\nsetpos 0 100 200 32 0 0 0\n"
        "buttons 0 0x8\nframes 64\n");
    EXPECT_EQ(PlayerStates(),
              PlayerLines{"[sim] player slot=0 pos=350.00,200.00,32.00 view=0.00,0.00,0.00 "
                          "velocity=250.00,0.00,0.00 crouched=no weapon=? observer=?"});
    Run("buttons 0 0\nframes 64\n");
    const PlayerLines stopped = PlayerStates();
    ASSERT_EQ(stopped.size(), 1u);
    // About 37 units of sliding, then standing.
    EXPECT_TRUE(stopped[0].starts_with("[sim] player slot=0 pos=387.10,200.00,32.00 "))
        << stopped[0];
    EXPECT_NE(stopped[0].find(" velocity=0.00,0.00,0.00 "), std::string::npos) << stopped[0];
    Run("frames 16\n");
    EXPECT_EQ(PlayerStates(), stopped);
}

// Every column of `players`: teams and life from the players' pawns, a bot, Steam's answer, an
// HLTV client (a bot session, yet neither a listed bot nor alive), a name too long for the
// plug-in to read, a name with control characters, printed escaped, and a player whose pawn is
// gone: the team read through it fails, and a player without a pawn is not alive.
TEST_F(PlayersTest, PlayersShowsEveryColumn) {
    Run("load\nmap de_dust2\nconnect Ann\nconnect Bot01 bot\nconnect Cy\x1b[2J\n"
        "team 0 ct\nteam 1 t\nspawn 0\nspawn 1\nkill 1\nteam 2 spec\nauth 0 0\n");
    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(engine_.Server().ConnectHltv("SourceTV", &slot, error)) << error;
    ASSERT_EQ(slot, 3);
    ASSERT_TRUE(engine_.Server().Connect(std::string(128, 'n'), false, &slot, error)) << error;
    ASSERT_EQ(slot, 4);
    // A living player whose pawn the game deleted: the team read through it fails.
    Run("connect Dee\nteam 5 t\nspawn 5\n");
    ASSERT_TRUE(engine_.Entities().Remove(engine_.Server().Players().Entities(5).pawn));
    EXPECT_EQ(
        Players(),
        (PlayerLines{"[sim] players ready=yes listed=6 bots=1 alive=1 firstHuman=0",
                     "[sim] player slot=0 userId=1 session=1000 bot=no auth=yes team=3 "
                     "alive=yes name=Ann",
                     "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=2 alive=no "
                     "name=Bot01",
                     "[sim] player slot=2 userId=3 session=1003 bot=no auth=no team=1 alive=no "
                     "name=Cy\\x1B[2J",
                     "[sim] player slot=3 userId=4 session=1005 bot=yes auth=no team=0 alive=no "
                     "name=SourceTV",
                     "[sim] player slot=4 userId=5 session=1006 bot=no auth=no team=0 alive=no "
                     "name=?",
                     "[sim] player slot=5 userId=6 session=1007 bot=no auth=no team=? alive=no "
                     "name=Dee"}));
    // A player without a pawn shows nothing of its state; only the spectator has an observer.
    const auto state = [](int player, const char* observer) {
        return "[sim] player slot=" + std::to_string(player) +
               " pos=0.00,0.00,0.00 view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 crouched=no "
               "weapon=? observer=" +
               observer;
    };
    EXPECT_EQ(
        PlayerStates(),
        (PlayerLines{state(0, "?"), state(1, "?"), state(2, "4/none"), state(3, "?"), state(4, "?"),
                     "[sim] player slot=5 pos=? view=? velocity=? crouched=? weapon=? "
                     "observer=?"}));
}

// Without the life-state field in the Schema nobody is alive: an answer, not a failed query.
TEST(PlayersWithoutTheLifeStateField, NobodyIsAlive) {
    InstalledPluginOptions options;
    ASSERT_TRUE(options.engine.schema.RemoveField("CBaseEntity", "m_lifeState"));
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::ostringstream out;
    ScriptRunner runner({plugin.Host(), plugin.Engine(), nullptr}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream script("load\nmap de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\n");
    ASSERT_TRUE(runner.Run(script)) << out.str();
    out.str("");
    ASSERT_TRUE(runner.RunLine("players", 1));
    EXPECT_EQ(out.str(),
              "[sim] > players\n"
              "[sim] players ready=yes listed=1 bots=0 alive=0 firstHuman=0\n"
              "[sim] player slot=0 userId=1 session=1000 bot=no auth=no team=3 alive=no "
              "name=Ann\n"
              "[sim] player slot=0 pos=0.00,0.00,0.00 view=0.00,0.00,0.00 "
              "velocity=0.00,0.00,0.00 crouched=no weapon=? observer=?\n");
}

// `pawn` reads the simulated objects themselves, not the plug-in: a spawned player, then the
// same player watching through the observer pawn as a spectator.
TEST_F(PlayersTest, PawnShowsThePlayersEntitiesAsTheGameHoldsThem) {
    Run("connect Ann\nconnect Bot01 bot\nteam 1 ct\nspawn 1\n");
    EXPECT_EQ(Printed("pawn 1"),
              "[sim] pawn slot=1 health=100 maxHealth=100 armor=0 helmet=no money=800 team=3 "
              "lifeState=0 moveType=2 collisionGroup=0 origin=0.00,0.00,0.00 view=0.00,0.00,0.00 "
              "eyes=0.00,0.00,0.00 velocity=0.00,0.00,0.00 baseVelocity=0.00,0.00,0.00 "
              "viewEntity=none observer=0/none weapons=- name=Bot01\n"
              "[sim] pawn slot=1 movement flags=0x0 ground=none duck=0.00 ducked=no ducking=no "
              "walking=no\n");
    Run("team 0 spec\n");
    EXPECT_EQ(Printed("pawn 0"),
              "[sim] pawn slot=0 health=0 maxHealth=100 armor=0 helmet=no money=800 team=1 "
              "lifeState=2 moveType=2 collisionGroup=0 origin=0.00,0.00,0.00 view=0.00,0.00,0.00 "
              "eyes=0.00,0.00,0.00 velocity=0.00,0.00,0.00 baseVelocity=0.00,0.00,0.00 "
              "viewEntity=none observer=4/none weapons=- name=Ann\n"
              "[sim] pawn slot=0 movement flags=0x0 ground=none duck=0.00 ducked=no ducking=no "
              "walking=no\n");
}

// A line the engine runs as a client's command is printed console-safe as sent; with sv_cheats
// on its setpos moves the pawn, and `pawn` shows how the ticks after it left the movement fields.
TEST_F(PlayersTest, AClientCommandIsPrintedAndPawnShowsTheMovementItsTicksKept) {
    Run("connect Ann\nteam 0 t\nspawn 0\ncvar sv_cheats 1\n");
    using ClientCommandFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot,
                                                     const char* format, const char* argument);
    void* engineServer = engine_.Interface("Source2EngineToServer001");
    ASSERT_NE(engineServer, nullptr);
    out_.str("");
    sdk::VirtualSlot<ClientCommandFn>(engineServer, sdk::engine_server_slot::kClientCommand)(
        engineServer, 0, "%s", "setpos 1 2 3;say \x01");
    EXPECT_EQ(out_.str(), "[sim] client command slot=0: setpos 1 2 3;say \\x01\n");
    Run("buttons 0 0x10004\nframes 8\n");
    const std::string printed = Printed("pawn 0");
    EXPECT_NE(printed.find(" origin=1.00,2.00,3.00 "), std::string::npos) << printed;
    EXPECT_TRUE(
        printed.ends_with("\n[sim] pawn slot=0 movement flags=0x3 ground=0 duck=1.00 "
                          "ducked=yes ducking=no walking=yes\n"))
        << printed;
}

}  // namespace
}  // namespace vorelix::sim::testing
