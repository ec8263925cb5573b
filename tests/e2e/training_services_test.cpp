// The training services end to end: vorelix_mm_test_modules started from the desk, its running
// module answering the server console's vorelix_test_* commands with the services it holds, and
// what the simulated server then holds and runs, read back with vorelix_sim's `cvar` and the
// command buffer's lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/command.h"
#include "sdk/entity_system.h"
#include "sim/engine/schema_table.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

// The model the game gives a bot on T, which its glow proxies carry.
constexpr char kBotModel[] = "characters/models/tm_phoenix/tm_phoenix.vmdl";

class TrainingServicesTest : public TrainingLinkTest {
  protected:
    // The lines of `text` that hold one of `parts`.
    static std::vector<std::string> LinesWith(const std::string& text,
                                              std::initializer_list<std::string_view> parts) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            for (const std::string_view part : parts) {
                if (line.find(part) != std::string::npos) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }
    // The value of `key` in a line of key=value words; empty when the line has none.
    static std::string ValueOf(const std::string& line, std::string_view key) {
        const std::string word = " " + std::string(key) + "=";
        const std::size_t at = line.find(word);
        if (at == std::string::npos) {
            return {};
        }
        const std::size_t from = at + word.size();
        return line.substr(from, line.find_first_of(" \n", from) - from);
    }
    // The live "basemodelentity" entities as `entities` lists them.
    std::vector<std::string> ModelEntities() {
        return LinesWith(Printed("entities basemodelentity"), {"[sim] entity "});
    }
    // The glow proxy `handle` as `entities` lists it, following `parent`.
    static std::string ProxyLine(const std::string& handle, const std::string& parent) {
        return "[sim] entity handle=" + handle +
               " index=" + std::to_string(std::stoul(handle) & sdk::kEntityIndexMask) +
               " designer=basemodelentity target=- model=" + std::string(kBotModel) +
               " origin=0 0 0 angles=0 0 0 parent=" + parent;
    }
    // The glow property of `handle` as `fields` prints it.
    std::vector<std::string> GlowFields(const std::string& handle) {
        return LinesWith(Printed("fields " + handle), {" m_Glow."});
    }
    // What the server's command buffer ran, and the trees it loaded.
    static std::vector<std::string> ServerLines(const std::string& text) {
        return LinesWith(text, {"[sim] server command:", "[sim] bot ai tree"});
    }
    // The server console's `command`; false with the engine's sentence when it is unknown.
    bool ServerCommand(const std::string& command, std::string& error) {
        return Engine().RunCommand(sdk::kConsoleCommandSlot, command, error);
    }
};

constexpr char kNadesEnv[] = "[VORELIX] test module Nades: vorelix_test_env ";

// The preset's second apply finds every variable as the first left it; a variable that refuses
// the plug-in is set through the server's command buffer instead, and the frame runs it.
TEST_F(TrainingServicesTest, ThePresetTwiceSkipsEverySettingAndARefusingVariableFallsBack) {
    StartTraining("Nades");
    const std::string preset = "cmd server vorelix_test_env preset demo test";
    // bot_join_team holds "any" already.
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=7 skipped=1 "
                                   "fallbacks=0\n");
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=0 skipped=8 "
                                   "fallbacks=0\n");
    EXPECT_EQ(Printed("cvar bot_quota"), "[sim] cvar bot_quota=10 type=int32\n");

    Run("cvar mp_autokick 1\ncvar mp_autokick refuse\n");
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=0 skipped=7 "
                                   "fallbacks=1\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              std::vector<std::string>{"[sim] server command: mp_autokick 0"});
    EXPECT_EQ(Printed("cvar mp_autokick"), "[sim] cvar mp_autokick=0 type=int32 refuses=yes\n");

    // The quota is capped at 64; in fill mode it counts Ann on CT.
    EXPECT_EQ(Printed("cmd server vorelix_test_env quota 200"),
              std::string(kNadesEnv) + "quota -> ok bot_quota=64\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_env fill 9"),
              std::string(kNadesEnv) + "fill -> ok applied=10 bot_quota=10\n");
}

// A failing row ends the list with the service's line and the module's; the rows before it stay
// applied. A value that would chain a command is refused before anything is written, even where
// the setting would have fallen back to command text.
TEST_F(TrainingServicesTest, AFailingRowIsReportedAndAnUnsafeValueWritesNothing) {
    StartTraining("PreAim");
    EXPECT_EQ(
        Printed("cmd server vorelix_test_env apply demo rows int mp_limitteams 3 text "
                "bot_join_team ct int bot_quota 10x"),
        "[VORELIX] training environment failed event=environment-apply-failed owner=demo "
        "reason=rows setting=bot_quota error=Training environment integer setting is invalid. "
        "requested=3 changed=2 skipped=0 fallbacks=0\n"
        "[VORELIX] test module PreAim: vorelix_test_env apply -> failed: Training environment "
        "integer setting is invalid.\n");
    EXPECT_EQ(Printed("cvar mp_limitteams"), "[sim] cvar mp_limitteams=3 type=int32\n");
    EXPECT_EQ(Printed("cvar bot_join_team"), "[sim] cvar bot_join_team=ct type=string\n");
    EXPECT_EQ(Printed("cvar bot_quota"), "[sim] cvar bot_quota=0 type=int32\n");

    Run("cvar bot_quota_mode refuse\n");
    EXPECT_EQ(
        Printed("cmd server vorelix_test_env apply demo unsafe text bot_quota_mode \"0;echo x\""),
        "[VORELIX] training environment failed event=environment-apply-failed owner=demo "
        "reason=unsafe setting=bot_quota_mode error=Training environment setting is unsafe. "
        "requested=1 changed=0 skipped=0 fallbacks=0\n"
        "[VORELIX] test module PreAim: vorelix_test_env apply -> failed: Training environment "
        "setting is unsafe.\n");
    EXPECT_EQ(ServerLines(Printed("frames 2")), std::vector<std::string>{});
    EXPECT_EQ(Printed("cvar bot_quota_mode"),
              "[sim] cvar bot_quota_mode=normal type=string refuses=yes\n");
}

// The tree is loaded through the plug-in's KV3 hook from the pack; another owner's clear runs
// nothing, its owner's clears it in the game.
TEST_F(TrainingServicesTest, TheTreeIsServedFromThePackAndClearedOnlyByItsOwner) {
    StartTraining("SniperTraining");
    constexpr char kTree[] = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
    constexpr char kBotAi[] = "[VORELIX] test module SniperTraining: vorelix_test_botai ";
    EXPECT_EQ(Printed(std::string("cmd server vorelix_test_botai apply demo ") + kTree + " test"),
              std::string(kBotAi) + "apply -> ok owner=demo tree=" + kTree + "\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{
                  "[sim] server command: mp_bot_ai_bt_clear_cache",
                  std::string("[sim] server command: mp_bot_ai_bt \"") + kTree + "\"",
                  std::string("[sim] bot ai tree path=") + kTree + " result=true loader=memory",
                  "[sim] server command: mp_bot_ai_bt_clear_cache"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear other test"),
              std::string(kBotAi) + "clear -> failed: The Bot AI tree belongs to demo.\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")), std::vector<std::string>{});

    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear demo test"),
              std::string(kBotAi) + "clear -> ok owner=none tree=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: mp_bot_ai_bt \"\"",
                                        "[sim] bot ai tree cleared",
                                        "[sim] server command: mp_bot_ai_bt_clear_cache"}));
    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear demo test"),
              std::string(kBotAi) + "clear -> failed: No Bot AI tree is loaded.\n");
}

// Queued operations run one a frame in the order queued; the one that throws is counted and the
// next still runs.
TEST_F(TrainingServicesTest, QueuedOperationsRunOnePerPassInOrderAndAThrowIsCounted) {
    StartTraining("PreAim");
    constexpr char kQueue[] = "[VORELIX] test module PreAim: vorelix_test_queue ";
    EXPECT_EQ(Printed("cmd server vorelix_test_queue 3 throw 2"),
              std::string(kQueue) + "3 -> ok queued=3 pending=3 run=0 threw=0 drains=0\n");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}),
                  std::vector<std::string>{"[VORELIX] test module PreAim: queue ran " +
                                           std::to_string(i)});
    }
    EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}), std::vector<std::string>{});
    EXPECT_EQ(Printed("cmd server vorelix_test_queue 0"),
              std::string(kQueue) + "0 -> ok queued=0 pending=0 run=3 threw=1 drains=3\n");
}

// A module started after another waits half a second before its first bot: the refused request
// hands nothing to the server. Then the bot joins once the frame has ended, and the second
// instance waits out the shared 250 ms. The bot changes team, respawns, takes a weapon in hand
// and moves; a kick of a human fails with the service's line; the kicks leave no bot.
TEST_F(TrainingServicesTest, BotsWaitForTheSettleThenJoinAndAreSwitchedEquippedPlacedAndKicked) {
    StartTraining("PreAim");
    StartTraining("Nades");
    constexpr char kBot[] = "[VORELIX] test module Nades: vorelix_test_bot ";
    constexpr char kBot2[] = "[VORELIX] test module Nades: vorelix_test_bot2 ";
    const std::string waiting =
        "ok=no kind=request-bot value=-1 error=Training bot request is waiting for the bot world "
        "to settle.\n";
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t demo"),
              std::string(kBot) + "request -> " + waiting);
    EXPECT_EQ(ServerLines(Printed("frames 1")), std::vector<std::string>{});
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t \"two words\"")
                  .find(std::string(kBot) + "request -> failed: Usage: vorelix_test_bot "),
              0U);

    // 32 frames more make half a second since the start.
    Run("frames 32\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t demo"),
              std::string(kBot) + "request -> ok=yes kind=request-bot value=-1 error=none\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot2 request ct demo"),
              std::string(kBot2) + "request -> " + waiting);
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: bot_join_team T",
                                        "[sim] server command: bot_add"}));
    EXPECT_EQ(LinesWith(Printed("players"), {"name=Bot"}),
              std::vector<std::string>{
                  "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=2 alive=yes "
                  "name=Bot1"});

    // 17 frames after the first bot's request are more than 250 ms.
    Run("frames 16\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot2 request ct demo"),
              std::string(kBot2) + "request -> ok=yes kind=request-bot value=-1 error=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: bot_join_team CT",
                                        "[sim] server command: bot_add"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_bot team 1 ct"),
              std::string(kBot) + "team -> ok=yes kind=switch-team value=-1 error=none\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot respawn 1"),
              std::string(kBot) + "respawn -> ok=yes kind=respawn value=-1 error=none\n");
    const std::string equipped = Printed("cmd server vorelix_test_bot equip 1 weapon_awp");
    EXPECT_TRUE(equipped.starts_with(std::string(kBot) + "equip -> ok=yes kind=none value="))
        << equipped;
    EXPECT_TRUE(equipped.ends_with(" error=none\n")) << equipped;
    EXPECT_EQ(equipped.find("value=-1"), std::string::npos) << "the weapon's handle";
    EXPECT_EQ(Printed("cmd server vorelix_test_bot place 1 100 200 30 0 90 0"),
              std::string(kBot) + "place -> ok=yes kind=none value=-1 error=none\n");
    EXPECT_EQ(LinesWith(Printed("players"), {"slot=1 "}),
              (std::vector<std::string>{
                  "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=3 alive=yes "
                  "name=Bot1",
                  "[sim] player slot=1 pos=100.00,200.00,30.00 view=0.00,0.00,0.00 "
                  "velocity=0.00,0.00,0.00 crouched=no weapon=weapon_awp observer=?"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_bot kick 0"),
              "[VORELIX] bot provisioning failed event=bot-provision-kick-failed owner=Nades "
              "reason=kick-bot slot=0 userId=1 session=1000\n" +
                  std::string(kBot) +
                  "kick -> ok=no kind=kick-bot value=-1 error=Kicking a training Bot requires a "
                  "current Bot identity.\n");
    EXPECT_EQ(LinesWith(Printed("cmd server vorelix_test_bot kick 1"), {"test module"}),
              std::vector<std::string>{std::string(kBot) +
                                       "kick -> ok=yes kind=kick-bot value=-1 error=none"});
    EXPECT_EQ(Printed("cmd server vorelix_test_bot kickall"),
              std::string(kBot) + "kickall -> ok=yes kind=kick-all-bots value=-1 error=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              std::vector<std::string>{"[sim] server command: bot_kick all"});
    EXPECT_TRUE(Printed("players").starts_with("[sim] players ready=yes listed=1 bots=0 "));
}

// Only SprayControl holds the hide positions; a map's letters may come in any case.
TEST_F(TrainingServicesTest, HidePosesAreFoundByMapInAnyCase) {
    StartTraining("SprayControl");
    for (const std::string map : {"de_dust2", "DE_DUST2", "De_Dust2"}) {
        EXPECT_EQ(Printed("cmd server vorelix_test_hidepos " + map),
                  "[VORELIX] test module SprayControl: vorelix_test_hidepos " + map +
                      " -> ok position=-1938.00 2938.00 32.00 angles=0.00 -90.00 0.00\n");
    }
    EXPECT_EQ(Printed("cmd server vorelix_test_hidepos de_cache"),
              "[VORELIX] test module SprayControl: vorelix_test_hidepos de_cache -> failed: No "
              "global Bot hide position exists for this map.\n");
}

// A glow is two proxies carrying the bot's model: the relay follows the pawn, the glow entity
// follows the relay and carries the glow; the pawn itself is never written. The same command
// again keeps both and writes nothing; a new colour is written in place on the same glow
// entity; a dead bot loses its glow, and once respawned, or on a new pawn, gets a new pair.
TEST_F(TrainingServicesTest, AGlowIsTwoProxiesOnThePawnKeptWithoutWritesAndRebuiltAfterARespawn) {
    StartTraining("PreAim");
    Run("frames 32\ncmd server vorelix_test_bot request t demo\nframes 1\n");
    const std::string pawn = std::to_string(Engine().Server().Players().Entities(1).pawn);
    const std::string glowed =
        std::string("[VORELIX] test module PreAim: vorelix_test_glow 1 -> ok owner=demo ");
    const std::string green = "cmd server vorelix_test_glow 1 demo 0 255 0 255";
    const std::string red = "cmd server vorelix_test_glow 1 demo 255 0 0 255";

    const std::string made = Printed(green);
    ASSERT_TRUE(made.starts_with(glowed + "glows=1 pawn=" + pawn + " relay=")) << made;
    const std::string relay = ValueOf(made, "relay");
    const std::string glow = ValueOf(made, "glow");
    EXPECT_EQ(ModelEntities(),
              (std::vector<std::string>{ProxyLine(relay, pawn), ProxyLine(glow, relay)}));
    const auto field = [](const std::string& handle, const std::string& text) {
        return "[sim] field handle=" + handle + " m_Glow." + text;
    };
    const auto glowFields = [&](const std::string& color) {
        return std::vector<std::string>{field(glow, "m_nGlowRange=5000"),
                                        field(glow, "m_iGlowTeam=-1"),
                                        field(glow, "m_iGlowType=3"),
                                        field(glow, "m_nGlowRangeMin=100"),
                                        field(glow, "m_glowColorOverride=" + color),
                                        field(glow, "m_bFlashing=0"),
                                        field(glow, "m_bEligibleForScreenHighlight=1"),
                                        field(glow, "m_bGlowing=1")};
    };
    EXPECT_EQ(GlowFields(glow), glowFields("0 255 0 255"));
    for (const std::string& unlit : {relay, pawn}) {
        const std::vector<std::string> fields = GlowFields(unlit);
        EXPECT_NE(std::find(fields.begin(), fields.end(), field(unlit, "m_bGlowing=0")),
                  fields.end())
            << unlit;
    }

    // The same glow again: nothing created, removed or written (anything written would put back
    // the two values set here behind the service's back).
    sim::engine::SchemaTable table = Engine().SchemaRows();
    auto* property = static_cast<std::uint8_t*>(Engine().Entities().Find(std::stoul(glow))) +
                     table.FindField("CBaseModelEntity", "m_Glow")->offset;
    const auto put = [&](const char* name, const auto& value) {
        std::memcpy(property + table.FindField("CGlowProperty", name)->offset, &value,
                    sizeof(value));
    };
    put("m_nGlowRange", std::int32_t{7});
    put("m_bGlowing", std::uint8_t{0});
    const std::string before = Printed("fields basemodelentity");
    ASSERT_NE(before.find(field(glow, "m_nGlowRange=7\n")), std::string::npos) << before;
    Engine().EntityLifecycle().ClearCalls();
    EXPECT_EQ(Printed(green), made);
    EXPECT_EQ(Engine().EntityLifecycle().Calls().size(), 0U);
    EXPECT_EQ(Printed("fields basemodelentity"), before);

    // A new colour: the same pair, every glow property written where it is.
    EXPECT_EQ(Printed(red), made);
    EXPECT_EQ(Engine().EntityLifecycle().Calls().size(), 0U);
    EXPECT_EQ(GlowFields(glow), glowFields("255 0 0 255"));

    // Dead, the bot loses its glow; respawned (on a new pawn), it gets a new pair on that pawn.
    Run("kill 1\n");
    EXPECT_EQ(Printed(red), glowed + "glows=0 pawn=none relay=none glow=none\n");
    EXPECT_EQ(ModelEntities(), std::vector<std::string>{});
    Run("cmd server vorelix_test_bot respawn 1\nframes 1\n");
    const std::string respawnedPawn = std::to_string(Engine().Server().Players().Entities(1).pawn);
    ASSERT_NE(respawnedPawn, pawn);
    const std::string respawned = Printed(red);
    ASSERT_TRUE(respawned.starts_with(glowed + "glows=1 pawn=" + respawnedPawn + " relay="))
        << respawned;
    const std::string relay2 = ValueOf(respawned, "relay");
    const std::string glow2 = ValueOf(respawned, "glow");
    EXPECT_NE(relay2, relay);
    EXPECT_NE(glow2, glow);
    EXPECT_EQ(ModelEntities(), (std::vector<std::string>{ProxyLine(relay2, respawnedPawn),
                                                         ProxyLine(glow2, relay2)}));

    // A new pawn in the old one's place: the old pair goes, a new one follows the new pawn.
    std::string error;
    ASSERT_TRUE(Engine().Server().RenewPawn(1, error)) << error;
    const std::string newPawn = std::to_string(Engine().Server().Players().Entities(1).pawn);
    ASSERT_NE(newPawn, respawnedPawn);
    const std::string renewed = Printed(red);
    ASSERT_TRUE(renewed.starts_with(glowed + "glows=1 pawn=" + newPawn + " relay=")) << renewed;
    EXPECT_EQ(
        ModelEntities(),
        (std::vector<std::string>{ProxyLine(ValueOf(renewed, "relay"), newPawn),
                                  ProxyLine(ValueOf(renewed, "glow"), ValueOf(renewed, "relay"))}));
}

// Two owners glow the same bot with a pair each, and each clear removes only its owner's (the
// names compared byte for byte); a human gets no glow and an empty slot is refused. The module's
// stop clears what it glowed.
TEST_F(TrainingServicesTest, TwoOwnersGlowABotApartEachClearsItsOwnAndTheStopClearsTheRest) {
    StartTraining("SniperTraining");
    Run("frames 32\ncmd server vorelix_test_bot request t demo\nframes 1\n");
    const std::string kGlow = "[VORELIX] test module SniperTraining: vorelix_test_glow ";
    const std::string demoGlow = "cmd server vorelix_test_glow 1 demo 255 40 40 255";
    const std::string demo = Printed(demoGlow);
    const std::string hint = Printed("cmd server vorelix_test_glow 1 hint 0 0 255 255");
    ASSERT_TRUE(demo.starts_with(kGlow + "1 -> ok owner=demo glows=1 ")) << demo;
    ASSERT_TRUE(hint.starts_with(kGlow + "1 -> ok owner=hint glows=1 ")) << hint;
    EXPECT_NE(ValueOf(hint, "glow"), ValueOf(demo, "glow"));
    EXPECT_EQ(ModelEntities().size(), 4U);

    EXPECT_EQ(Printed("cmd server vorelix_test_glow clear Hint"),
              kGlow + "clear -> ok owner=Hint removed=0 glows=0\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_glow clear hint"),
              kGlow + "clear -> ok owner=hint removed=1 glows=0\n");
    const std::vector<std::string> left = ModelEntities();
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(ValueOf(left[0], "handle"), ValueOf(demo, "relay"));
    EXPECT_EQ(ValueOf(left[1], "handle"), ValueOf(demo, "glow"));
    EXPECT_EQ(Printed(demoGlow), demo);

    const std::string usage =
        "failed: Usage: vorelix_test_glow SLOT OWNER R G B A | clear OWNER, "
        "SLOT from 0 to 63, each colour byte from 0 to 255 and OWNER of "
        "letters, digits, '_', '.' and '-'.\n";
    struct Case {
        const char* line;
        std::string printed;
    };
    const Case cases[] = {
        {"0 demo 1 2 3 4", "0 -> ok owner=demo glows=1 pawn=none relay=none glow=none\n"},
        {"5 demo 1 2 3 4", "5 -> failed: Training Bot glow requires a complete Bot identity.\n"},
        {"1 demo 1 2 3 256", "1 -> " + usage},
        {"1 demo 1 2 3", "1 -> " + usage},
        {"64 demo 1 2 3 4", "64 -> " + usage},
        {"1 \"two words\" 1 2 3 4", "1 -> " + usage},
        {"clear", "clear -> " + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Printed(std::string("cmd server vorelix_test_glow ") + c.line),
                  kGlow + c.printed);
    }
    EXPECT_EQ(ModelEntities(), left);

    Run("desk stop-training\nawait training-completed 1\n");
    EXPECT_EQ(ModelEntities(), std::vector<std::string>{});
}

// The running module registers the commands of what it holds, and only the server console runs
// them; its stop removes them and drops what it had queued, so that the next session's queue
// starts empty and drains.
TEST_F(TrainingServicesTest, TheRunningModuleAnswersForWhatItHoldsUntilItStops) {
    const std::vector<std::string> kCommands = {
        "vorelix_test_env", "vorelix_test_botai", "vorelix_test_queue", "vorelix_test_hidepos",
        "vorelix_test_bot", "vorelix_test_bot2",  "vorelix_test_glow"};
    struct Case {
        const char* module;
        std::vector<bool> registered;  // in the order of kCommands
    };
    const Case cases[] = {
        {"PreAim", {true, true, true, false, true, false, true}},
        {"Nades", {true, true, false, false, true, true, false}},
        {"SprayControl", {true, true, true, true, true, false, false}},
        {"SniperTraining", {true, true, true, false, true, false, true}},
        {"DevBotPool", {true, true, false, false, false, false, false}},
        {"DevSceneEditor", {false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        StartTraining(c.module);
        for (std::size_t i = 0; i < kCommands.size(); ++i) {
            std::string error;
            EXPECT_EQ(ServerCommand(kCommands[i] + " usage", error), c.registered[i])
                << kCommands[i] << ": " << error;
        }
    }

    StartTraining("SprayControl");
    EXPECT_EQ(Printed("cmd 0 vorelix_test_queue 1"),
              "[VORELIX] test module SprayControl: vorelix_test_queue 1 -> failed: Test module "
              "commands run only from the server console.\n");
    Run("cmd server vorelix_test_queue 64\ndesk stop-training\nawait training-completed 1\n");
    const std::size_t stopped = Lines().size();
    ASSERT_TRUE(HasLine("[VORELIX] test module SprayControl: stop reason=app-requested"));
    Run("frames 4\n");
    EXPECT_EQ(LinesStartingWith("[VORELIX] test module SprayControl: queue ran", stopped),
              std::vector<std::string>{});
    for (const std::string& command : kCommands) {
        std::string error;
        EXPECT_FALSE(ServerCommand(command, error)) << command;
        EXPECT_EQ(error, "Unknown command: " + command);
    }

    // The next session's queue starts empty and drains.
    StartTraining("SprayControl");
    EXPECT_TRUE(Printed("cmd server vorelix_test_queue 1")
                    .starts_with("[VORELIX] test module SprayControl: vorelix_test_queue 1 -> ok "
                                 "queued=1 pending=1 "));
    EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}),
              std::vector<std::string>{"[VORELIX] test module SprayControl: queue ran 1"});
}

}  // namespace
}  // namespace vorelix::sim::testing
